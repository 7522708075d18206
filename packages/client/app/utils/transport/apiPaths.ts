// The endpoint path table: every fixed path of the local service stack by name. Pages and stores use the names.

/** Trims an identifier and percent-encodes it for use as one path segment. */
export function pathSegment(id: string | number): string {
  return encodeURIComponent(String(id).trim())
}

export const API_PATHS = {
  health: '/api/health',

  authBase: '/api/auth',
  authStatus: '/api/auth/status',
  authInit: '/api/auth/init',
  authConfigured: '/api/auth/configured',
  authRotate: '/api/auth/rotate',
  authRevoke: '/api/auth/revoke',

  userBase: '/api/user',
  userProfile: '/api/user/profile',

  searchBase: '/api/search',
  search: '/api/search',
  searchAutocomplete: '/api/search/autocomplete',

  jobsBase: '/api/jobs',
  jobs: '/api/jobs',
  jobsSaved: '/api/jobs/saved',
  jobsSave: '/api/jobs/save',
  jobsApply: '/api/jobs/apply',
  jobsApplications: '/api/jobs/applications',
  jobsRecommendations: '/api/jobs/recommendations',
  jobsRefresh: '/api/jobs/refresh',

  studiosBase: '/api/studios',
  studios: '/api/studios',
  studiosAnalytics: '/api/studios/analytics',

  portfolioBase: '/api/portfolio',
  portfolio: '/api/portfolio',
  portfolioProjects: '/api/portfolio/projects',
  portfolioProjectsReorder: '/api/portfolio/projects/reorder',

  resumes: '/api/resumes',
  resumeFromQuestionsGenerate: '/api/resumes/from-questions/generate',
  resumeFromQuestionsSynthesize: '/api/resumes/from-questions/synthesize',

  coverLettersBase: '/api/cover-letters',
  coverLetters: '/api/cover-letters',
  coverLettersGenerate: '/api/cover-letters/generate',

  skillsBase: '/api/skills',
  skillMappings: '/api/skills/mappings',
  skillPathways: '/api/skills/pathways',
  skillReadiness: '/api/skills/readiness',
  skillAiAnalyze: '/api/skills/ai-analyze',

  interviewBase: '/api/interview',
  interviewSessions: '/api/interview/sessions',
  interviewStats: '/api/interview/stats',

  statsBase: '/api/stats',
  statsDashboard: '/api/stats/dashboard',
  statsWeekly: '/api/stats/weekly',
  statsCareer: '/api/stats/career',

  gamificationBase: '/api/gamification',
  gamificationProgress: '/api/gamification/progress',
  gamificationAwardXp: '/api/gamification/award-xp',
  gamificationAchievements: '/api/gamification/achievements',
  gamificationChallenges: '/api/gamification/challenges',
  gamificationWeekly: '/api/gamification/weekly',
  gamificationMonthly: '/api/gamification/monthly',

  aiBase: '/api/ai',
  aiChat: '/api/ai/chat',
  aiAnalyzeResume: '/api/ai/analyze-resume',
  aiGenerateCoverLetter: '/api/ai/generate-cover-letter',
  aiMatchJobs: '/api/ai/match-jobs',
  aiModels: '/api/ai/models',
  aiUsage: '/api/ai/usage',
  aiAutomationAction: '/api/ai/automation-action',

  speechBase: '/api/speech',
  speechTranscribe: '/api/speech/transcribe',
  speechSynthesize: '/api/speech/synthesize',

  scraperBase: '/api/scraper',
  scraperStudios: '/api/scraper/studios',
  scraperJobsBase: '/api/scraper/jobs',
  scraperJobsHitmarker: '/api/scraper/jobs/hitmarker',

  settings: '/api/settings',
  settingsExport: '/api/settings/export',
  settingsImport: '/api/settings/import',
  settingsApiKeys: '/api/settings/api-keys',
  settingsTestApiKey: '/api/settings/test-api-key',
  settingsJobTaxonomy: '/api/settings/job-taxonomy',

  automationBase: '/api/automation',
  automationJobApply: '/api/automation/job-apply',
  automationJobApplySchedule: '/api/automation/job-apply/schedule',
  automationEmailResponse: '/api/automation/email-response',
  automationEmailResponseSchedule: '/api/automation/email-response/schedule',
  automationScrape: '/api/automation/scrape',
  automationScrapeSchedule: '/api/automation/scrape/schedule',
  automationCapabilities: '/api/automation/capabilities',
  automationVerifyContext: '/api/automation/verify/context',
  automationRuns: '/api/automation/runs',
  automationScreenshotsBase: '/api/automation/screenshots',

  apiDocsUi: '/api/docs/api',
  apiDocsJson: '/api/docs/api/json',
} as const

export type ApiPathName = keyof typeof API_PATHS

export const resumeExportPath = (id: string) => `${API_PATHS.resumes}/${pathSegment(id)}/export`
export const coverLetterExportPath = (id: string) => `${API_PATHS.coverLetters}/${pathSegment(id)}/export`
// Dot segments (also percent-encoded ones, which URL parsers resolve too) would climb out of the run's folder.
const DOT_SEGMENT = /^(?:\.|%2e){1,2}$/i

/**
 * The file name is appended as the stack hands it out (already URL-ready), except that it cannot leave the run's
 * screenshot folder or turn into a query: dot segments are dropped and `?` and `#` are escaped.
 */
export function automationScreenshotPath(runId: string, file: string): string {
  const safeFile = file
    .split('/')
    .filter(segment => segment !== '' && !DOT_SEGMENT.test(segment))
    .join('/')
    .replace(/\?/g, '%3F')
    .replace(/#/g, '%23')
  return `${API_PATHS.automationScreenshotsBase}/${pathSegment(runId)}/${safeFile}`
}

/** The top-level route groups the API client addresses. */
export const API_ROUTE_GROUPS = [
  'auth', 'user', 'settings', 'jobs', 'resumes', 'cover-letters', 'portfolio', 'interview', 'ai', 'gamification',
  'skills', 'stats', 'studios', 'automation', 'search', 'scraper', 'docs',
] as const
