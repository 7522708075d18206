// Message catalogues and the current locale: chosen once at start from the cookie and the browser language,
// remembered in the locale cookie, mirrored to the document's `lang`, and rebuilt with the brand's names and
// content overrides whenever the brand changes. Page catalogues load in a router guard before the page resolves.
import { computed, watch } from 'vue'
import { createI18n } from 'vue-i18n'
import { useBrand } from '~/composables/useBrand'
import { declaredPageNamespaces, loadPageCatalogues, SHIPPED_CATALOGUES, type PageNamespace } from '~/locales'
import { deepMerge } from '~/utils/deepMerge'
import { chooseStartLocale, PLURAL_RULES, type AppLocale } from '~/utils/locales'
import { buildLocaleMessages } from '~/utils/messageCatalog'

declare module '#app' {
  interface PageMeta {
    /** Page catalogues (see `PAGE_NAMESPACES`) this page and its components read. */
    messages?: PageNamespace[]
  }
}

export default defineNuxtPlugin({
  name: 'i18n',
  setup(nuxtApp) {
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
    // Page catalogues loaded so far, per locale; every rebuild includes them.
    const pageCatalogues: Partial<Record<AppLocale, Record<string, unknown>>> = {}
    const loadedNamespaces = new Set<PageNamespace>()
    const messagesFor = (locale: AppLocale) => buildLocaleMessages(
      deepMerge(SHIPPED_CATALOGUES[locale], pageCatalogues[locale]),
      resolvedBrand.value,
      resolvedBrand.value.content.contentOverrides,
    )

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
    watch(brandSignature, () => {
      for (const locale of choice.supported) composer.setLocaleMessage(locale, messagesFor(locale) as Record<string, any>)
    })
    watch(composer.locale, (locale: string) => {
      cookie.value = locale
      if (typeof document !== 'undefined') document.documentElement.lang = locale
    }, { immediate: true })

    /** Loads page catalogues into every locale; a namespace already loaded is not loaded again. */
    async function loadPageMessages(namespaces: readonly PageNamespace[]): Promise<void> {
      const missing = namespaces.filter(namespace => !loadedNamespaces.has(namespace))
      if (missing.length === 0) return
      const catalogues = await loadPageCatalogues(missing)
      for (const namespace of missing) loadedNamespaces.add(namespace)
      for (const locale of choice.supported) {
        pageCatalogues[locale] = deepMerge(pageCatalogues[locale], catalogues[locale])
        composer.setLocaleMessage(locale, messagesFor(locale) as Record<string, any>)
      }
    }

    // Every page's declared namespaces are in every locale before it renders, so neither the first render nor a later
    // locale switch shows a raw key. A failed load rejects, which fails the navigation like a failed page chunk.
    const router = useRouter() as { beforeResolve?: (guard: (to: { matched: Array<{ meta?: Record<string, unknown> }> }) => Promise<void>) => void } | undefined
    router?.beforeResolve?.(to => loadPageMessages(declaredPageNamespaces(to.matched)))

    return { provide: { i18n: composer, loadPageMessages } }
  },
})
