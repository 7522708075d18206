import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createApp, nextTick } from 'vue'
import i18nPlugin from '~/plugins/02.i18n'
import { resetNuxtStandIn, setRuntimeConfigForTest, useCookie, useState } from '../support/nuxt-imports'

const i18nConfig = { defaultLocale: 'en-US', fallbackLocale: 'en-US', localeCookieKey: 'tully-locale', supportedLocales: ['en-US', 'es-ES', 'fr-FR', 'ja-JP'] }

function bootWithLoader() {
  const vueApp = createApp({})
  return (i18nPlugin as any).setup({ vueApp }).provide as { i18n: any, loadPageMessages: (namespaces: string[]) => Promise<void> }
}

function boot() {
  return bootWithLoader().i18n
}

beforeEach(() => {
  resetNuxtStandIn()
  setRuntimeConfigForTest({ public: { i18n: i18nConfig } })
})
afterEach(() => {
  document.documentElement.lang = ''
})

describe('i18n plug-in', () => {
  it('starts in the cookie locale and writes the cookie and document language at once', () => {
    useCookie('tully-locale').value = 'fr_ca'
    const i18n = boot()
    expect(i18n.locale.value).toBe('fr-FR')
    expect(useCookie('tully-locale').value).toBe('fr-FR')
    expect(document.documentElement.lang).toBe('fr-FR')
    expect(i18n.availableLocales).toEqual(['en-US', 'es-ES', 'fr-FR', 'ja-JP'])
  })

  it('follows locale changes and shows untranslated namespaces in English', async () => {
    const i18n = boot()
    expect(useCookie('tully-locale').value).toBe('en-US')
    i18n.locale.value = 'ja-JP'
    await nextTick()
    expect(useCookie('tully-locale').value).toBe('ja-JP')
    expect(document.documentElement.lang).toBe('ja-JP')
    expect(i18n.t('common.save')).toBe('保存')
    expect(i18n.t('apiErrors.settings.fetchFailed')).toBe('Failed to fetch settings')
  })

  it('rebuilds every locale when the brand changes, and restores shipped texts when an override goes', async () => {
    const i18n = boot()
    expect(i18n.t('meta.title')).toBe('TullyForge')
    const settings = useState<any>('app-settings', () => null)
    settings.value = { brandSettings: { name: 'Studio Hub', content: { contentOverrides: { 'common.save': 'Keep it' } } } }
    await nextTick()
    expect(i18n.t('meta.title')).toBe('Studio Hub')
    expect(i18n.t('common.save')).toBe('Keep it')
    i18n.locale.value = 'es-ES'
    await nextTick()
    expect(i18n.t('meta.title')).toBe('Studio Hub - Asistente de Carrera con IA')
    expect(i18n.t('common.save')).toBe('Keep it')
    settings.value = { brandSettings: { name: 'Studio Hub' } }
    await nextTick()
    expect(i18n.t('common.save')).toBe('Guardar')
  })

  it('loads a page catalogue into every locale, and a brand rebuild keeps it', async () => {
    const { i18n, loadPageMessages } = bootWithLoader()
    expect(i18n.te('resumePage.actions.save')).toBe(false)
    await loadPageMessages(['resumePage'])
    expect(i18n.t('resumePage.actions.save')).toBe('Save')
    i18n.locale.value = 'fr-FR'
    await nextTick()
    expect(i18n.t('resumePage.actions.save')).toBe('Enregistrer')
    useState<any>('app-settings', () => null).value = { brandSettings: { name: 'Studio Hub', content: { contentOverrides: { 'resumePage.actions.save': 'Keep it' } } } }
    await nextTick()
    expect(i18n.t('resumePage.actions.save')).toBe('Keep it')
    expect(i18n.t('common.save')).toBe('Enregistrer')
  })
})
