// Message catalogues and the current locale: chosen once at start from the cookie and the browser language,
// remembered in the locale cookie, mirrored to the document's `lang`, and rebuilt with the brand's names and
// content overrides whenever the brand changes.
import { computed, watch } from 'vue'
import { createI18n } from 'vue-i18n'
import { useBrand } from '~/composables/useBrand'
import { SHIPPED_CATALOGUES } from '~/locales'
import { chooseStartLocale, PLURAL_RULES, type AppLocale } from '~/utils/locales'
import { buildLocaleMessages } from '~/utils/messageCatalog'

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
    const messagesFor = (locale: AppLocale) => buildLocaleMessages(
      SHIPPED_CATALOGUES[locale],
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

    return { provide: { i18n: composer } }
  },
})
