// Namespaces that only the pages declaring them read (`definePageMeta({ messages: [...] })`): the i18n plug-in's
// router guard loads them before such a page resolves, so the entry chunk does not carry them. A plain module, so
// the build configuration can read the list too.
export const PAGE_NAMESPACES = [
  'aiChatCommon',
  'aiChatPage',
  'aiDashboard',
  'apiDocs',
  'automation',
  'automationErrors',
  'automationHub',
  'automationReadiness',
  'automationScraper',
  'coverLetterDetailPage',
  'coverLetterPage',
  'dailyChallengeCard',
  'dashboard',
  'gamificationCatalog',
  'gamificationPage',
  'interviewHistory',
  'interviewHub',
  'interviewSession',
  'jobDetail',
  'jobsPage',
  'portfolioPage',
  'resumeBuildPage',
  'resumePage',
  'resumePreview',
  'settings',
  'setup',
  'skillsPage',
  'skillsPathwaysPage',
  'studioAnalytics',
  'studioDetail',
  'studioDirectory',
] as const
export type PageNamespace = (typeof PAGE_NAMESPACES)[number]

export const isPageNamespace = (value: unknown): value is PageNamespace =>
  typeof value === 'string' && (PAGE_NAMESPACES as readonly string[]).includes(value)
