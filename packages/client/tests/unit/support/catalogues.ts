// Every locale's catalogue outside the page catalogues, loaded at once: the client loads them one locale at a time.
import { loadLocaleTranslations, loadShippedCatalogue } from '~/locales'
import { SHIPPED_LOCALES, type AppLocale } from '~/utils/locales'
import type { MessageTree } from '~/utils/messageCatalog'

const byLocale = async (load: (locale: AppLocale) => Promise<MessageTree>) =>
  Object.fromEntries(await Promise.all(SHIPPED_LOCALES.map(async locale => [locale, await load(locale)]))) as Record<AppLocale, MessageTree>

/** Each locale complete: en-US with its translations over it. */
export const SHIPPED_CATALOGUES = await byLocale(loadShippedCatalogue)

/** Only what each locale translates itself (en-US: the full catalogue). */
export const LOCALE_TRANSLATIONS: Readonly<Record<string, MessageTree>> = await byLocale(loadLocaleTranslations)
