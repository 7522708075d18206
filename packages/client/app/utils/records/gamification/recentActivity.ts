// Recent activity on the dashboard, from the action log inside the progress record (`stats.actionHistory`, oldest
// first as the stack appends it).
import { isRecord } from '../../coerce'

export type ActivityType = 'activity' | 'automation' | 'gamification' | 'interview' | 'job' | 'portfolio' | 'resume'

export interface ActivityItem {
  key: string
  action: string
  type: ActivityType
  /** Catalogue key of the description. */
  descriptionKey: string
  /** Milliseconds since the epoch. */
  time: number
}

export const RECENT_ACTIVITY_LIMIT = 5

// First contained fragment wins, so `cover_letter` must come before anything a cover-letter action also contains.
const TYPE_BY_FRAGMENT: ReadonlyArray<[string, ActivityType]> = [
  ['cover_letter', 'resume'],
  ['resume', 'resume'],
  ['skill_', 'gamification'],
  ['challenge', 'gamification'],
  ['xp', 'gamification'],
  ['automation', 'automation'],
  ['apply', 'automation'],
  ['scrape', 'automation'],
  ['audit', 'automation'],
  ['job', 'job'],
  ['interview', 'interview'],
  ['portfolio', 'portfolio'],
]

const KNOWN_ACTIONS: Readonly<Record<string, string>> = {
  pipeline_scraper_studios: 'pipelineScraperStudios',
  pipeline_scraper_jobs: 'pipelineScraperJobs',
  skills_ai_analysis_completed: 'skillsAiAnalysisCompleted',
  skills_discovery_completed: 'skillsDiscoveryCompleted',
  job_saved: 'jobSaved',
  job_applied: 'jobApplied',
  interview_session_completed: 'interviewSessionCompleted',
  resume_updated: 'resumeUpdated',
  cover_letter_generated: 'coverLetterGenerated',
  portfolio_project_added: 'portfolioProjectAdded',
  challenge_completed: 'challengeCompleted',
  automation_run_completed: 'automationRunCompleted',
}

export function activityType(action: string): ActivityType {
  const lower = action.toLowerCase()
  return TYPE_BY_FRAGMENT.find(([fragment]) => lower.includes(fragment))?.[1] ?? 'activity'
}

export function activityDescriptionKey(action: string, type: ActivityType = activityType(action)): string {
  const known = KNOWN_ACTIONS[action.trim().toLowerCase()]
  return known ? `dashboard.activityActions.${known}` : `dashboard.activityTypes.${type}`
}

/** The action log of a progress payload; none when `stats` is not a record or the log not a list. */
export function actionHistory(progress: unknown): unknown[] {
  if (!isRecord(progress) || !isRecord(progress.stats)) return []
  const history = progress.stats.actionHistory
  return Array.isArray(history) ? history : []
}

/** The last five entries, newest first; an entry without a time counts as now, an unreadable time drops it. */
export function recentActivity(progress: unknown, now: number = Date.now()): ActivityItem[] {
  const history = actionHistory(progress)
  const start = Math.max(0, history.length - RECENT_ACTIVITY_LIMIT)
  const items: ActivityItem[] = []
  for (let index = history.length - 1; index >= start; index--) {
    const entry = history[index]
    if (!isRecord(entry)) continue
    const action = typeof entry.action === 'string' && entry.action.trim() !== '' ? entry.action : 'Activity'
    const time = typeof entry.timestamp === 'string' ? Date.parse(entry.timestamp) : now
    if (Number.isNaN(time)) continue
    const type = activityType(action)
    items.push({ key: `${index}-${action}`, action, type, descriptionKey: activityDescriptionKey(action, type), time })
  }
  return items
}
