// The shipped catalogues: one JSON file per locale and top-level namespace (`<locale>/<namespace>.json`). Each locale's
// catalogue is en-US with its own translations deep-merged over it, so every key exists everywhere.
//
// What loads when: the entry carries en-US of every namespace but the page ones (the base every locale builds on and
// the fallback). Another locale's translations load when that locale is first used (before the first render when the
// client starts in it; the build puts them in one chunk per locale). Page namespaces load, per locale, when a page
// that declares them is entered. New namespace files are picked up by the globs.
import { deepMerge } from '~/utils/deepMerge'
import { BASE_LOCALE, SHIPPED_LOCALES, type AppLocale } from '~/utils/locales'
import type { MessageTree } from '~/utils/messageCatalog'
import { isPageNamespace, type PageNamespace } from './pageNamespaces'

export { isPageNamespace, PAGE_NAMESPACES, type PageNamespace } from './pageNamespaces'

// A glob takes literals only: the page namespaces are written out again here and below; a unit test holds the lists
// equal.
const baseFiles = import.meta.glob<MessageTree>(
  [
    './en-US/*.json',
    '!./en-US/aiChatCommon.json',
    '!./en-US/aiChatPage.json',
    '!./en-US/aiDashboard.json',
    '!./en-US/apiDocs.json',
    '!./en-US/automation.json',
    '!./en-US/automationErrors.json',
    '!./en-US/automationHub.json',
    '!./en-US/automationReadiness.json',
    '!./en-US/automationScraper.json',
    '!./en-US/coverLetterDetailPage.json',
    '!./en-US/coverLetterPage.json',
    '!./en-US/dailyChallengeCard.json',
    '!./en-US/dashboard.json',
    '!./en-US/gamificationCatalog.json',
    '!./en-US/gamificationPage.json',
    '!./en-US/interviewHistory.json',
    '!./en-US/interviewHub.json',
    '!./en-US/interviewSession.json',
    '!./en-US/jobDetail.json',
    '!./en-US/jobsPage.json',
    '!./en-US/portfolioPage.json',
    '!./en-US/resumeBuildPage.json',
    '!./en-US/resumePage.json',
    '!./en-US/resumePreview.json',
    '!./en-US/settings.json',
    '!./en-US/setup.json',
    '!./en-US/skillsPage.json',
    '!./en-US/skillsPathwaysPage.json',
    '!./en-US/studioAnalytics.json',
    '!./en-US/studioDetail.json',
    '!./en-US/studioDirectory.json',
  ],
  { eager: true, import: 'default' },
)

// Loaded on demand: every file of the other locales, and en-US of the page namespaces.
const lazyFiles = {
  ...import.meta.glob<MessageTree>(['./*/*.json', '!./en-US/*.json'], { import: 'default' }),
  ...import.meta.glob<MessageTree>(
    [
      './en-US/aiChatCommon.json',
      './en-US/aiChatPage.json',
      './en-US/aiDashboard.json',
      './en-US/apiDocs.json',
      './en-US/automation.json',
      './en-US/automationErrors.json',
      './en-US/automationHub.json',
      './en-US/automationReadiness.json',
      './en-US/automationScraper.json',
      './en-US/coverLetterDetailPage.json',
      './en-US/coverLetterPage.json',
      './en-US/dailyChallengeCard.json',
      './en-US/dashboard.json',
      './en-US/gamificationCatalog.json',
      './en-US/gamificationPage.json',
      './en-US/interviewHistory.json',
      './en-US/interviewHub.json',
      './en-US/interviewSession.json',
      './en-US/jobDetail.json',
      './en-US/jobsPage.json',
      './en-US/portfolioPage.json',
      './en-US/resumeBuildPage.json',
      './en-US/resumePage.json',
      './en-US/resumePreview.json',
      './en-US/settings.json',
      './en-US/setup.json',
      './en-US/skillsPage.json',
      './en-US/skillsPathwaysPage.json',
      './en-US/studioAnalytics.json',
      './en-US/studioDetail.json',
      './en-US/studioDirectory.json',
    ],
    { import: 'default' },
  ),
}

const FILE_PATH = /^\.\/([^/]+)\/([^/]+)\.json$/

/** en-US of every namespace but the page ones: in the entry, so the client can always render. */
export const BASE_CATALOGUE: Readonly<MessageTree> = Object.fromEntries(Object.entries(baseFiles).flatMap(([path, messages]) => {
  const namespace = FILE_PATH.exec(path)?.[2]
  return namespace ? [[namespace, messages]] : []
}))

/** The files whose locale and namespace pass the filter, by locale and namespace. */
async function loadFiles(wanted: (locale: string, namespace: string) => boolean): Promise<Record<string, MessageTree>> {
  const loaded = await Promise.all(Object.entries(lazyFiles).map(async ([path, load]) => {
    const match = FILE_PATH.exec(path)
    if (!match || !wanted(match[1]!, match[2]!)) return undefined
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

/** What a locale itself translates of the namespaces outside the page catalogues (en-US: all of them). */
export async function loadLocaleTranslations(locale: AppLocale): Promise<MessageTree> {
  if (locale === BASE_LOCALE) return BASE_CATALOGUE
  return (await loadFiles((fileLocale, namespace) => fileLocale === locale && !isPageNamespace(namespace)))[locale] ?? {}
}

/** The complete catalogue of a locale outside the page catalogues: en-US with its translations over it. */
export async function loadShippedCatalogue(locale: AppLocale): Promise<MessageTree> {
  return deepMerge(BASE_CATALOGUE, await loadLocaleTranslations(locale))
}

/** The page namespaces the matched route records declare in their `messages` meta; anything else is ignored. */
export function declaredPageNamespaces(matched: ReadonlyArray<{ meta?: Record<string, unknown> }>): PageNamespace[] {
  const declared = matched.flatMap(record => (Array.isArray(record.meta?.messages) ? record.meta.messages : []))
  return [...new Set(declared.filter(isPageNamespace))]
}

/** What each of the locales itself translates of the given page namespaces (en-US: all of them), by locale. */
export async function loadPageTranslations(
  namespaces: readonly PageNamespace[],
  locales: readonly AppLocale[] = SHIPPED_LOCALES,
): Promise<Record<string, MessageTree>> {
  return loadFiles((locale, namespace) =>
    (locales as readonly string[]).includes(locale) && (namespaces as readonly string[]).includes(namespace))
}

/** Each of the locales' catalogue of the given page namespaces: en-US with the locale's translations over it. */
export async function loadPageCatalogues(
  namespaces: readonly PageNamespace[],
  locales: readonly AppLocale[] = SHIPPED_LOCALES,
): Promise<Partial<Record<AppLocale, MessageTree>>> {
  const byLocale = await loadPageTranslations(namespaces, [...new Set<AppLocale>([BASE_LOCALE, ...locales])])
  return Object.fromEntries(locales.map(locale => [
    locale,
    locale === BASE_LOCALE ? deepMerge(byLocale[BASE_LOCALE]) : deepMerge(byLocale[BASE_LOCALE], byLocale[locale]),
  ]))
}
