import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, defineComponent, nextTick } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import i18nPlugin from '~/plugins/02.i18n'
import { provideForTest, resetNuxtStandIn, setRuntimeConfigForTest, useCookie, useState } from '../support/nuxt-imports'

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

  describe('router guard', () => {
    const Page = defineComponent({ render: () => null })
    function bootWithRouter() {
      const router = createRouter({
        history: createMemoryHistory(),
        routes: [
          { path: '/', component: Page },
          { path: '/settings', component: Page, meta: { messages: ['settings'] } },
          { path: '/resume', component: Page, meta: { messages: ['resumePage'] }, children: [
            { path: 'preview', component: Page, meta: { messages: ['resumePreview'] } },
          ] },
        ],
      })
      provideForTest({ router })
      return { router, i18n: boot() }
    }

    it('loads the declared catalogues of every matched record before the navigation resolves, in every locale', async () => {
      const { router, i18n } = bootWithRouter()
      expect(i18n.te('settings.title')).toBe(false)
      let seenAtResolve: boolean | undefined
      router.afterEach(() => {
        seenAtResolve = i18n.te('resumePreview.title') && i18n.te('resumePage.actions.save')
      })
      await router.push('/resume/preview')
      expect(seenAtResolve).toBe(true)
      i18n.locale.value = 'fr-FR'
      await nextTick()
      expect(i18n.t('resumePage.actions.save')).toBe('Enregistrer')
      expect(i18n.te('settings.title')).toBe(false)
      await router.push('/settings')
      expect(i18n.te('settings.title')).toBe(true)
    })

    it('fails the navigation when a catalogue cannot load, and loads it on the next try', async () => {
      const { router, i18n } = bootWithRouter()
      const failure = new Error('chunk failed')
      const locales = await import('~/locales')
      vi.spyOn(locales, 'loadPageCatalogues').mockRejectedValueOnce(failure)
      await expect(router.push('/settings')).rejects.toBe(failure)
      expect(router.currentRoute.value.path).not.toBe('/settings')
      await router.push('/settings')
      expect(router.currentRoute.value.path).toBe('/settings')
      expect(i18n.te('settings.title')).toBe(true)
    })
  })
})
