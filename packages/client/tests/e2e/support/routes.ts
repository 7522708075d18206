// One concrete path per route of the app (parameters filled with sample ids).
export const GUARDED_PATHS = [
  '/', '/jobs', '/jobs/job-123', '/resume', '/resume/build', '/resume/preview', '/cover-letter', '/cover-letter/cl-1',
  '/portfolio', '/portfolio/preview', '/interview', '/interview/session', '/interview/history', '/skills',
  '/skills/pathways', '/studios', '/studios/studio-1', '/studios/analytics', '/ai', '/ai/chat', '/ai/dashboard',
  '/automation', '/automation/runs', '/automation/runs/run-1', '/automation/scraper', '/automation/job-apply',
  '/automation/email', '/gamification', '/docs/api', '/settings',
] as const
