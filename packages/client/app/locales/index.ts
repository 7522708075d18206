// The shipped catalogues: one JSON file per locale and top-level namespace (`<locale>/<namespace>.json`), all
// bundled so every locale is available at the first render. Each locale's catalogue is en-US with its own
// translations deep-merged over it, so every key exists everywhere. New namespace files are picked up by the glob.
import { deepMerge } from '~/utils/deepMerge'
import { BASE_LOCALE, SHIPPED_LOCALES, type AppLocale } from '~/utils/locales'
import type { MessageTree } from '~/utils/messageCatalog'

const files = import.meta.glob<MessageTree>('./*/*.json', { eager: true, import: 'default' })

function translationsByLocale(): Record<string, MessageTree> {
  const byLocale: Record<string, MessageTree> = {}
  for (const [path, messages] of Object.entries(files)) {
    const match = /^\.\/([^/]+)\/([^/]+)\.json$/.exec(path)
    if (!match) continue
    const [, locale, namespace] = match as unknown as [string, string, string]
    byLocale[locale] ??= {}
    byLocale[locale][namespace] = messages
  }
  return byLocale
}

const translations = translationsByLocale()

/** Only what each locale translates itself (en-US: the full catalogue). */
export const LOCALE_TRANSLATIONS: Readonly<Record<string, MessageTree>> = translations

export const SHIPPED_CATALOGUES: Readonly<Record<AppLocale, MessageTree>> = Object.fromEntries(
  SHIPPED_LOCALES.map(locale => [
    locale,
    locale === BASE_LOCALE ? deepMerge(translations[BASE_LOCALE]) : deepMerge(translations[BASE_LOCALE], translations[locale]),
  ]),
) as Record<AppLocale, MessageTree>
