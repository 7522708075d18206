// The shipped catalogues: one JSON file per locale and top-level namespace (`<locale>/<namespace>.json`). The entry
// carries all but the page namespaces (below), so every locale is available at the first render. Each locale's catalogue is en-US with its own
// translations deep-merged over it, so every key exists everywhere. New namespace files are picked up by the glob.
import { deepMerge } from '~/utils/deepMerge'
import { BASE_LOCALE, SHIPPED_LOCALES, type AppLocale } from '~/utils/locales'
import type { MessageTree } from '~/utils/messageCatalog'

// Page catalogues (below) stay out of the entry chunk: only the pages that declare them read them. A glob takes
// literals only, so the list is written out here, in the page glob and in PAGE_NAMESPACES; unit tests hold them equal.
const files = import.meta.glob<MessageTree>(
  [
    './*/*.json',
    '!./*/aiChatPage.json',
    '!./*/aiDashboard.json',
    '!./*/apiDocs.json',
    '!./*/automation.json',
    '!./*/coverLetterDetailPage.json',
    '!./*/coverLetterPage.json',
    '!./*/dailyChallengeCard.json',
    '!./*/gamificationPage.json',
    '!./*/interviewHistory.json',
    '!./*/interviewHub.json',
    '!./*/interviewSession.json',
    '!./*/jobDetail.json',
    '!./*/portfolioPage.json',
    '!./*/resumeBuildPage.json',
    '!./*/resumePage.json',
    '!./*/resumePreview.json',
    '!./*/settings.json',
    '!./*/skillsPage.json',
    '!./*/skillsPathwaysPage.json',
    '!./*/studioAnalytics.json',
    '!./*/studioDetail.json',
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
 * Namespaces that only the pages declaring them read (`definePageMeta({ messages: [...] })`). The i18n plug-in's
 * router guard loads them before such a page resolves, for every locale at once (each locale still complete: en-US
 * with its translations over it), so the entry chunk does not carry them. Everything else is in the entry.
 */
const pageFiles = import.meta.glob<MessageTree>(
  [
    './*/aiChatPage.json',
    './*/aiDashboard.json',
    './*/apiDocs.json',
    './*/automation.json',
    './*/coverLetterDetailPage.json',
    './*/coverLetterPage.json',
    './*/dailyChallengeCard.json',
    './*/gamificationPage.json',
    './*/interviewHistory.json',
    './*/interviewHub.json',
    './*/interviewSession.json',
    './*/jobDetail.json',
    './*/portfolioPage.json',
    './*/resumeBuildPage.json',
    './*/resumePage.json',
    './*/resumePreview.json',
    './*/settings.json',
    './*/skillsPage.json',
    './*/skillsPathwaysPage.json',
    './*/studioAnalytics.json',
    './*/studioDetail.json',
  ],
  { import: 'default' },
)
export const PAGE_NAMESPACES = [
  'aiChatPage',
  'aiDashboard',
  'apiDocs',
  'automation',
  'coverLetterDetailPage',
  'coverLetterPage',
  'dailyChallengeCard',
  'gamificationPage',
  'interviewHistory',
  'interviewHub',
  'interviewSession',
  'jobDetail',
  'portfolioPage',
  'resumeBuildPage',
  'resumePage',
  'resumePreview',
  'settings',
  'skillsPage',
  'skillsPathwaysPage',
  'studioAnalytics',
  'studioDetail',
] as const
export type PageNamespace = (typeof PAGE_NAMESPACES)[number]

export const isPageNamespace = (value: unknown): value is PageNamespace =>
  typeof value === 'string' && (PAGE_NAMESPACES as readonly string[]).includes(value)

/** The page namespaces the matched route records declare in their `messages` meta; anything else is ignored. */
export function declaredPageNamespaces(matched: ReadonlyArray<{ meta?: Record<string, unknown> }>): PageNamespace[] {
  const declared = matched.flatMap(record => (Array.isArray(record.meta?.messages) ? record.meta.messages : []))
  return [...new Set(declared.filter(isPageNamespace))]
}

/** What each locale itself translates of the given page namespaces (en-US: all of them), by locale. */
export async function loadPageTranslations(namespaces: readonly PageNamespace[]): Promise<Record<string, MessageTree>> {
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
  return byLocale
}

/** Each shipped locale's catalogue of the given page namespaces. */
export async function loadPageCatalogues(namespaces: readonly PageNamespace[]): Promise<Record<AppLocale, MessageTree>> {
  const byLocale = await loadPageTranslations(namespaces)
  return Object.fromEntries(SHIPPED_LOCALES.map(locale => [
    locale,
    locale === BASE_LOCALE ? deepMerge(byLocale[BASE_LOCALE]) : deepMerge(byLocale[BASE_LOCALE], byLocale[locale]),
  ])) as Record<AppLocale, MessageTree>
}
