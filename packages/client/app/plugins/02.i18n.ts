// Message catalogues and the current locale: chosen once at start from the cookie and the browser language,
// remembered in the locale cookie, mirrored to the document's `lang`, and rebuilt with the brand's names and
// content overrides whenever the brand changes. A locale's translations load when it is first used (the start
// locale's before the first render); page catalogues load in a router guard before the page resolves.
import { computed, watch } from 'vue'
import { createI18n } from 'vue-i18n'
import { useBrand } from '~/composables/useBrand'
import { BASE_CATALOGUE, declaredPageNamespaces, loadLocaleTranslations, loadPageCatalogues, type PageNamespace } from '~/locales'
import { deepMerge } from '~/utils/deepMerge'
import { BASE_LOCALE, chooseStartLocale, PLURAL_RULES, type AppLocale } from '~/utils/locales'
import { buildLocaleMessages, type MessageTree } from '~/utils/messageCatalog'

declare module '#app' {
  interface PageMeta {
    /** Page catalogues (see `PAGE_NAMESPACES`) this page and its components read. */
    messages?: PageNamespace[]
  }
}

export default defineNuxtPlugin({
  name: 'i18n',
  async setup(nuxtApp) {
    const config = (useRuntimeConfig().public.i18n ?? {}) as Record<string, unknown>
    const cookieName = typeof config.localeCookieKey === 'string' && config.localeCookieKey !== '' ? config.localeCookieKey : 'tully-locale'
    const cookie = useCookie<string | null>(cookieName, {
      path: '/',
      sameSite: 'lax',
      encode: value => value ?? '',
      decode: value => value ?? null,
      default: () => null,
    })
    const choice = chooseStartLocale(config, cookie.value, typeof navigator !== 'undefined' ? navigator.language : undefined)

    const { resolvedBrand } = useBrand()
    // Rebuild only when what the messages depend on changes, not on every settings refresh.
    const brandSignature = computed(() => JSON.stringify([
      resolvedBrand.value.name,
      resolvedBrand.value.assistantName,
      resolvedBrand.value.content.contentOverrides,
    ]))
    // Translations loaded so far: each locale's own (en-US is in the entry) and the page catalogues, per locale. A
    // locale not loaded yet shows en-US until it is; every rebuild includes what is loaded.
    const localeTranslations: Partial<Record<AppLocale, MessageTree>> = { [BASE_LOCALE]: {} }
    const pageCatalogues: Partial<Record<AppLocale, MessageTree>> = {}
    const loadedNamespaces = new Set<PageNamespace>()
    const messagesFor = (locale: AppLocale) => buildLocaleMessages(
      deepMerge(BASE_CATALOGUE, localeTranslations[locale], pageCatalogues[locale]),
      resolvedBrand.value,
      resolvedBrand.value.content.contentOverrides,
    )
    const loadedLocales = () => choice.supported.filter(locale => localeTranslations[locale] !== undefined)

    const i18n = createI18n<false>({
      legacy: false,
      globalInjection: true,
      locale: choice.locale,
      fallbackLocale: choice.fallbackLocale,
      messages: Object.fromEntries(choice.supported.map(locale => [locale, messagesFor(locale)])) as Record<string, any>,
      pluralRules: { ...PLURAL_RULES },
      // A missing key shows the fallback's text, then the key itself, silently.
      missingWarn: false,
      fallbackWarn: false,
    })
    nuxtApp.vueApp.use(i18n)

    const composer = i18n.global
    // Read before the first await, while the plug-in still runs in the app's context.
    const router = useRouter() as { beforeResolve?: (guard: (to: { matched: Array<{ meta?: Record<string, unknown> }> }) => Promise<void>) => void } | undefined
    const isSupported = (locale: unknown): locale is AppLocale => (choice.supported as readonly unknown[]).includes(locale)

    // Catalogue loads run one after another, so a locale and a page catalogue loading at the same time cannot miss
    // each other (each sees everything the one before it loaded).
    let queue: Promise<unknown> = Promise.resolve()
    const serially = <T>(task: () => Promise<T>): Promise<T> => {
      const run = queue.then(task, task)
      queue = run.catch(() => undefined)
      return run
    }

    /** Loads a locale's translations with the page catalogues loaded so far; a loaded locale is not loaded again. */
    const loadLocale = (locale: AppLocale): Promise<void> => serially(async () => {
      if (localeTranslations[locale] !== undefined) return
      const [translations, pages] = await Promise.all([
        loadLocaleTranslations(locale),
        loadPageCatalogues([...loadedNamespaces], [locale]),
      ])
      localeTranslations[locale] = translations
      pageCatalogues[locale] = pages[locale]
      composer.setLocaleMessage(locale, messagesFor(locale) as Record<string, any>)
    })

    /** Switches to a supported locale once its texts are in place, so the switch never shows English first. */
    async function setLocale(locale: string): Promise<void> {
      if (!isSupported(locale)) return
      await loadLocale(locale)
      composer.locale.value = locale
    }

    // The start locale's texts are there before the first render; if they cannot load, the page shows English.
    await Promise.all([choice.locale, choice.fallbackLocale].map(locale => loadLocale(locale).catch(() => undefined)))

    watch(brandSignature, () => {
      for (const locale of loadedLocales()) composer.setLocaleMessage(locale, messagesFor(locale) as Record<string, any>)
    })
    watch(composer.locale, (locale: string) => {
      cookie.value = locale
      if (typeof document !== 'undefined') document.documentElement.lang = locale
      // A locale set directly (not through setLocale) gets its texts as soon as they load.
      if (isSupported(locale)) void loadLocale(locale).catch(() => undefined)
    }, { immediate: true })

    /** Loads page catalogues into every loaded locale; a namespace already loaded is not loaded again. */
    const loadPageMessages = (namespaces: readonly PageNamespace[]): Promise<void> => serially(async () => {
      const missing = namespaces.filter(namespace => !loadedNamespaces.has(namespace))
      if (missing.length === 0) return
      const locales = loadedLocales()
      const catalogues = await loadPageCatalogues(missing, locales)
      for (const namespace of missing) loadedNamespaces.add(namespace)
      for (const locale of locales) {
        pageCatalogues[locale] = deepMerge(pageCatalogues[locale], catalogues[locale])
        composer.setLocaleMessage(locale, messagesFor(locale) as Record<string, any>)
      }
    })

    // Every page's declared namespaces are in every loaded locale before it renders, and a locale loaded later brings
    // them along, so neither the first render nor a locale switch shows a raw key. A failed load rejects, which fails the navigation like a failed page chunk.
    router?.beforeResolve?.(to => loadPageMessages(declaredPageNamespaces(to.matched)))

    return { provide: { i18n: composer, loadPageMessages, loadLocale, setLocale } }
  },
})
