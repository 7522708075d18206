// Every page path has a name; links and redirects go through these tables so a moved page changes in one place.

export const ROUTE_PATHS = {
  dashboard: '/',
  jobs: '/jobs',
  resume: '/resume',
  resumeBuild: '/resume/build',
  resumePreview: '/resume/preview',
  coverLetter: '/cover-letter',
  portfolio: '/portfolio',
  portfolioPreview: '/portfolio/preview',
  interview: '/interview',
  interviewHistory: '/interview/history',
  interviewSession: '/interview/session',
  skills: '/skills',
  skillsPathways: '/skills/pathways',
  studios: '/studios',
  studiosAnalytics: '/studios/analytics',
  ai: '/ai',
  aiChat: '/ai/chat',
  aiDashboard: '/ai/dashboard',
  automation: '/automation',
  automationJobApply: '/automation/job-apply',
  automationScraper: '/automation/scraper',
  automationEmail: '/automation/email',
  automationRuns: '/automation/runs',
  gamification: '/gamification',
  apiDocs: '/docs/api',
  settings: '/settings',
  setup: '/setup',
} as const

export type RoutePathName = keyof typeof ROUTE_PATHS

/** Query parameters that several pages share. */
export const QUERY_KEYS = {
  id: 'id',
  sessionId: 'session',
  jobId: 'job',
  resumeId: 'resumeId',
  studioId: 'studio',
  mode: 'mode',
  source: 'source',
  section: 'section',
} as const

const encodeSegment = (value: string | number): string => encodeURIComponent(String(value).trim())

const withQuery = (path: string, key: string, value: string | number): string =>
  `${path}?${key}=${encodeSegment(value)}`

export const routeBuilders = {
  jobDetail: (id: string | number) => `${ROUTE_PATHS.jobs}/${encodeSegment(id)}`,
  studioDetail: (id: string | number) => `${ROUTE_PATHS.studios}/${encodeSegment(id)}`,
  coverLetterDetail: (id: string | number) => `${ROUTE_PATHS.coverLetter}/${encodeSegment(id)}`,
  automationRunDetail: (id: string | number) => `${ROUTE_PATHS.automationRuns}/${encodeSegment(id)}`,
  settingsSection: (section: string) => withQuery(ROUTE_PATHS.settings, QUERY_KEYS.section, section),
  automationScraperSection: (section: string) => withQuery(ROUTE_PATHS.automationScraper, QUERY_KEYS.section, section),
  automationHubSection: (section: string) => withQuery(ROUTE_PATHS.automation, QUERY_KEYS.section, section),
  resumeEditor: (id: string | number) => withQuery(ROUTE_PATHS.resume, QUERY_KEYS.id, id),
  resumePreview: (id: string | number) => withQuery(ROUTE_PATHS.resumePreview, QUERY_KEYS.id, id),
  interviewSession: (id: string | number) => withQuery(ROUTE_PATHS.interviewSession, QUERY_KEYS.sessionId, id),
}

export const {
  jobDetail,
  studioDetail,
  coverLetterDetail,
  automationRunDetail,
  settingsSection,
  automationScraperSection,
  automationHubSection,
  resumeEditor,
  resumePreview,
  interviewSession,
} = routeBuilders
