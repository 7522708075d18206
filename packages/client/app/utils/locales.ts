// Which locales exist, how a requested locale is matched to them, and which one the client starts with.

export const SHIPPED_LOCALES = ['en-US', 'es-ES', 'fr-FR', 'ja-JP'] as const
export type AppLocale = (typeof SHIPPED_LOCALES)[number]
export const BASE_LOCALE: AppLocale = 'en-US'

export function normalizeLocale(value: unknown): string {
  return typeof value === 'string' ? value.trim().toLowerCase().replace(/_/g, '-') : ''
}

/** The configured list, normalised and intersected with the shipped catalogues, in catalogue order. */
export function supportedLocales(configured: unknown): AppLocale[] {
  const wanted = new Set(Array.isArray(configured) ? configured.map(normalizeLocale) : [])
  const supported = SHIPPED_LOCALES.filter(locale => wanted.has(normalizeLocale(locale)))
  return supported.length > 0 ? supported : [BASE_LOCALE]
}

/** First candidate with an exact match, else one whose language part leads a supported locale (fr-CA → fr-FR). */
export function matchLocale(candidates: readonly unknown[], supported: readonly AppLocale[]): AppLocale | undefined {
  for (const candidate of candidates) {
    const wanted = normalizeLocale(candidate)
    if (wanted === '') continue
    const exact = supported.find(locale => normalizeLocale(locale) === wanted)
    if (exact) return exact
    const language = wanted.split('-')[0]
    const sameLanguage = supported.find(locale => normalizeLocale(locale).startsWith(`${language}-`))
    if (sameLanguage) return sameLanguage
  }
  return undefined
}

export interface LocaleConfig {
  defaultLocale?: unknown
  fallbackLocale?: unknown
  supportedLocales?: unknown
}

export interface LocaleChoice {
  supported: AppLocale[]
  defaultLocale: AppLocale
  fallbackLocale: AppLocale
  locale: AppLocale
}

/**
 * The start-up choice. An absent cookie reads as the default locale, so the browser language decides only when
 * the cookie holds something that matches no supported locale.
 */
export function chooseStartLocale(config: LocaleConfig, cookie: unknown, browserLanguage: unknown): LocaleChoice {
  const supported = supportedLocales(config.supportedLocales)
  const defaultLocale = matchLocale([config.defaultLocale], supported) ?? BASE_LOCALE
  const fallbackLocale = matchLocale([config.fallbackLocale], supported) ?? defaultLocale
  const cookieValue = typeof cookie === 'string' && cookie.trim() !== '' ? cookie : defaultLocale
  const locale = matchLocale([cookieValue, browserLanguage], supported) ?? defaultLocale
  return { supported, defaultLocale, fallbackLocale, locale }
}

const DISPLAY_NAME_KEYS: Record<AppLocale, string> = {
  'en-US': 'common.localeNames.enUS',
  'es-ES': 'common.localeNames.esES',
  'fr-FR': 'common.localeNames.frFR',
  'ja-JP': 'common.localeNames.jaJP',
}

/** A supported locale by its translated name; anything else as its raw code. */
export function localeDisplayName(locale: string, t: (key: string) => string): string {
  const key = DISPLAY_NAME_KEYS[locale as AppLocale]
  return key ? t(key) : locale
}

/**
 * Plural choice for "one | other" messages where a locale counts 0 as one (French: "0 défi terminé"); the other
 * locales keep vue-i18n's default (English and Spanish: only 1 is singular; Japanese messages have one form).
 */
export function zeroIsSingular(choice: number, choicesLength: number): number {
  const count = Math.abs(choice)
  if (choicesLength === 2) return count < 2 ? 0 : 1
  return count === 0 ? 0 : Math.min(count, 2)
}

export const PLURAL_RULES: Readonly<Partial<Record<AppLocale, (choice: number, choicesLength: number) => number>>> = {
  'fr-FR': zeroIsSingular,
}
