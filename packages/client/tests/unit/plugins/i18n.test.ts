import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, defineComponent, nextTick } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import i18nPlugin from '~/plugins/02.i18n'
import { provideForTest, resetNuxtStandIn, setRuntimeConfigForTest, useCookie, useState } from '../support/nuxt-imports'

const i18nConfig = { defaultLocale: 'en-US', fallbackLocale: 'en-US', localeCookieKey: 'tully-locale', supportedLocales: ['en-US', 'es-ES', 'fr-FR', 'ja-JP'] }

interface Provided {
  i18n: any
  loadPageMessages: (namespaces: string[]) => Promise<void>
  setLocale: (locale: string) => Promise<void>
}

async function bootWithLoader(): Promise<Provided> {
  const vueApp = createApp({})
  return (await (i18nPlugin as any).setup({ vueApp })).provide
}

async function boot() {
  return (await bootWithLoader()).i18n
}

beforeEach(() => {
  resetNuxtStandIn()
  setRuntimeConfigForTest({ public: { i18n: i18nConfig } })
})
afterEach(() => {
  document.documentElement.lang = ''
})

describe('i18n plug-in', () => {
  it('starts in the cookie locale with its texts, and writes the cookie and document language at once', async () => {
    useCookie('tully-locale').value = 'fr_ca'
    const i18n = await boot()
    expect(i18n.locale.value).toBe('fr-FR')
    expect(i18n.t('common.save')).toBe('Enregistrer')
    expect(useCookie('tully-locale').value).toBe('fr-FR')
    expect(document.documentElement.lang).toBe('fr-FR')
    expect(i18n.availableLocales).toEqual(['en-US', 'es-ES', 'fr-FR', 'ja-JP'])
  })

  it('follows locale changes and shows untranslated namespaces in English', async () => {
    const { i18n, setLocale } = await bootWithLoader()
    expect(useCookie('tully-locale').value).toBe('en-US')
    const switching = setLocale('ja-JP')
    // The switch waits for the locale's texts: until then the page stays in the locale it shows.
    expect(i18n.locale.value).toBe('en-US')
    await switching
    await nextTick()
    expect(useCookie('tully-locale').value).toBe('ja-JP')
    expect(document.documentElement.lang).toBe('ja-JP')
    expect(i18n.t('common.save')).toBe('保存')
    expect(i18n.t('apiErrors.settings.fetchFailed')).toBe('Failed to fetch settings')
  })

  it('loads the texts of a locale set directly, and ignores a locale it does not ship', async () => {
    const { i18n, setLocale } = await bootWithLoader()
    expect(i18n.getLocaleMessage('es-ES').common.save).toBe('Save')
    i18n.locale.value = 'es-ES'
    await vi.waitFor(() => expect(i18n.t('common.save')).toBe('Guardar'))
    await setLocale('de-DE')
    expect(i18n.locale.value).toBe('es-ES')
  })

  it('starts in English when the start locale cannot load, and loads it on the next switch', async () => {
    useCookie('tully-locale').value = 'ja-JP'
    const locales = await import('~/locales')
    vi.spyOn(locales, 'loadLocaleTranslations').mockRejectedValueOnce(new Error('chunk failed'))
    const { i18n, setLocale } = await bootWithLoader()
    expect(i18n.locale.value).toBe('ja-JP')
    expect(i18n.t('common.save')).toBe('Save')
    await setLocale('en-US')
    await setLocale('ja-JP')
    expect(i18n.t('common.save')).toBe('保存')
  })

  it('rebuilds every locale when the brand changes, and restores shipped texts when an override goes', async () => {
    const { i18n, setLocale } = await bootWithLoader()
    expect(i18n.t('meta.title')).toBe('TullyForge')
    const settings = useState<any>('app-settings', () => null)
    settings.value = { brandSettings: { name: 'Studio Hub', content: { contentOverrides: { 'common.save': 'Keep it' } } } }
    await nextTick()
    expect(i18n.t('meta.title')).toBe('Studio Hub')
    expect(i18n.t('common.save')).toBe('Keep it')
    await setLocale('es-ES')
    await nextTick()
    expect(i18n.t('meta.title')).toBe('Studio Hub - Asistente de Carrera con IA')
    expect(i18n.t('common.save')).toBe('Keep it')
    settings.value = { brandSettings: { name: 'Studio Hub' } }
    await nextTick()
    expect(i18n.t('common.save')).toBe('Guardar')
  })

  it('loads a page catalogue into every loaded locale and into a locale loaded later, and a brand rebuild keeps it', async () => {
    const { i18n, loadPageMessages, setLocale } = await bootWithLoader()
    expect(i18n.te('resumePage.actions.save')).toBe(false)
    await loadPageMessages(['resumePage'])
    expect(i18n.t('resumePage.actions.save')).toBe('Save')
    await setLocale('fr-FR')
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
      return bootWithLoader().then(({ i18n, setLocale }) => ({ router, i18n, setLocale }))
    }

    it('loads the declared catalogues of every matched record before the navigation resolves, in every locale', async () => {
      const { router, i18n, setLocale } = await bootWithRouter()
      expect(i18n.te('settings.title')).toBe(false)
      let seenAtResolve: boolean | undefined
      router.afterEach(() => {
        seenAtResolve = i18n.te('resumePreview.title') && i18n.te('resumePage.actions.save')
      })
      await router.push('/resume/preview')
      expect(seenAtResolve).toBe(true)
      await setLocale('fr-FR')
      await nextTick()
      expect(i18n.t('resumePage.actions.save')).toBe('Enregistrer')
      expect(i18n.te('settings.title')).toBe(false)
      await router.push('/settings')
      expect(i18n.te('settings.title')).toBe(true)
    })

    it('fails the navigation when a catalogue cannot load, and loads it on the next try', async () => {
      const { router, i18n } = await bootWithRouter()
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
