// The shipped catalogues: one JSON file per locale and top-level namespace (`<locale>/<namespace>.json`), all
// bundled so every locale is available at the first render. Each locale's catalogue is en-US with its own
// translations deep-merged over it, so every key exists everywhere. New namespace files are picked up by the glob.
import { deepMerge } from '~/utils/deepMerge'
import { BASE_LOCALE, SHIPPED_LOCALES, type AppLocale } from '~/utils/locales'
import type { MessageTree } from '~/utils/messageCatalog'

// Page catalogues (below) stay out of the entry chunk: only their own pages read them.
const files = import.meta.glob<MessageTree>(
  [
    './*/*.json', '!./*/resumePage.json', '!./*/resumeBuildPage.json', '!./*/resumePreview.json',
    '!./*/coverLetterPage.json', '!./*/coverLetterDetailPage.json',
  ],
  { eager: true, import: 'default' },
)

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

/**
 * Namespaces that only their own pages read. They load with the page, before it renders, for every locale at once
 * (each locale still complete: en-US with its translations over it), so the entry chunk does not carry them.
 */
const pageFiles = import.meta.glob<MessageTree>(
  [
    './*/resumePage.json', './*/resumeBuildPage.json', './*/resumePreview.json',
    './*/coverLetterPage.json', './*/coverLetterDetailPage.json',
  ],
  { import: 'default' },
)
export const PAGE_NAMESPACES = [
  'resumePage', 'resumeBuildPage', 'resumePreview', 'coverLetterPage', 'coverLetterDetailPage',
] as const
export type PageNamespace = (typeof PAGE_NAMESPACES)[number]

/** Each shipped locale's catalogue of the given page namespaces. */
export async function loadPageCatalogues(namespaces: readonly PageNamespace[]): Promise<Record<AppLocale, MessageTree>> {
  const loaded = await Promise.all(Object.entries(pageFiles).map(async ([path, load]) => {
    const match = /^\.\/([^/]+)\/([^/]+)\.json$/.exec(path)
    if (!match || !(namespaces as readonly string[]).includes(match[2]!)) return undefined
    return { locale: match[1]!, namespace: match[2]!, messages: await load() }
  }))
  const byLocale: Record<string, MessageTree> = {}
  for (const entry of loaded) {
    if (!entry) continue
    byLocale[entry.locale] ??= {}
    byLocale[entry.locale]![entry.namespace] = entry.messages
  }
  return Object.fromEntries(SHIPPED_LOCALES.map(locale => [
    locale,
    locale === BASE_LOCALE ? deepMerge(byLocale[BASE_LOCALE]) : deepMerge(byLocale[BASE_LOCALE], byLocale[locale]),
  ])) as Record<AppLocale, MessageTree>
}
