// Readers of the statistics the stack aggregates: the dashboard statistics, the last week's activity and the career
// progress figures.
import { asFiniteNumber, asString, isRecord, type JsonRecord } from '../../coerce'

export const DASHBOARD_STAT_GROUPS = [
  'profile', 'jobs', 'resumes', 'coverLetters', 'portfolio', 'interviews', 'skills', 'ai', 'gamification', 'automation',
] as const

export interface RecentRun {
  id: string
  type: string
  status: string
  createdAt: string
}

export interface DashboardStats {
  profile: { completeness: number }
  jobs: { saved: number, applied: number, interviewing: number, offered: number }
  resumes: { count: number, lastUpdated?: string }
  coverLetters: { count: number }
  portfolio: { projectCount: number }
  interviews: { totalSessions: number, averageScore?: number }
  skills: { mappedCount: number }
  ai: { chatMessages: number, chatSessions: number }
  gamification: { level: number, xp: number, achievements: number, streak: number }
  automation: { totalRuns: number, successfulRuns: number, successRate: number, todayRuns: number, recentRuns: RecentRun[] }
}

export interface WeeklyActivity {
  days: Array<{ date: string, actions: number, xpEarned: number }>
  topCategory: string
  totalXP: number
}

export interface CareerProgress {
  skillCoverage: number
  applicationSuccessRate: number
  interviewTrend: number[]
}

const num = (record: JsonRecord, field: string, fallback = 0) => asFiniteNumber(record[field]) ?? fallback

function readRun(item: unknown): RecentRun | undefined {
  if (!isRecord(item)) return undefined
  const id = asString(item.id), type = asString(item.type), status = asString(item.status), createdAt = asString(item.createdAt)
  return id && type && status && createdAt ? { id, type, status, createdAt } : undefined
}

/** Present only when all ten groups are records. */
export function readDashboardStats(body: unknown): DashboardStats | undefined {
  if (!isRecord(body)) return undefined
  if (!DASHBOARD_STAT_GROUPS.every(group => isRecord(body[group]))) return undefined
  const g = body as Record<(typeof DASHBOARD_STAT_GROUPS)[number], JsonRecord>
  const resumes: DashboardStats['resumes'] = { count: num(g.resumes, 'count') }
  const lastUpdated = asString(g.resumes.lastUpdated)
  if (lastUpdated) resumes.lastUpdated = lastUpdated
  const interviews: DashboardStats['interviews'] = { totalSessions: num(g.interviews, 'totalSessions') }
  const averageScore = asFiniteNumber(g.interviews.averageScore)
  if (averageScore !== undefined) interviews.averageScore = averageScore
  const runs = Array.isArray(g.automation.recentRuns) ? g.automation.recentRuns : []
  return {
    profile: { completeness: num(g.profile, 'completeness') },
    jobs: { saved: num(g.jobs, 'saved'), applied: num(g.jobs, 'applied'), interviewing: num(g.jobs, 'interviewing'), offered: num(g.jobs, 'offered') },
    resumes,
    coverLetters: { count: num(g.coverLetters, 'count') },
    portfolio: { projectCount: num(g.portfolio, 'projectCount') },
    interviews,
    skills: { mappedCount: num(g.skills, 'mappedCount') },
    ai: { chatMessages: num(g.ai, 'chatMessages'), chatSessions: num(g.ai, 'chatSessions') },
    gamification: { level: num(g.gamification, 'level', 1), xp: num(g.gamification, 'xp'), achievements: num(g.gamification, 'achievements'), streak: num(g.gamification, 'streak') },
    automation: {
      totalRuns: num(g.automation, 'totalRuns'),
      successfulRuns: num(g.automation, 'successfulRuns'),
      successRate: num(g.automation, 'successRate'),
      todayRuns: num(g.automation, 'todayRuns'),
      recentRuns: runs.map(readRun).filter((run): run is RecentRun => run !== undefined),
    },
  }
}

/** None when `days` is not a list; a day without a date is dropped. */
export function readWeeklyActivity(body: unknown): WeeklyActivity | undefined {
  if (!isRecord(body) || !Array.isArray(body.days)) return undefined
  const days = body.days.flatMap((day) => {
    if (!isRecord(day)) return []
    const date = asString(day.date)
    return date ? [{ date, actions: num(day, 'actions'), xpEarned: num(day, 'xpEarned') }] : []
  })
  return { days, topCategory: asString(body.topCategory) ?? 'unknown', totalXP: num(body, 'totalXP') }
}

export function readCareerProgress(body: unknown): CareerProgress | undefined {
  if (!isRecord(body)) return undefined
  const trend = Array.isArray(body.interviewTrend) ? body.interviewTrend : []
  return {
    skillCoverage: num(body, 'skillCoverage'),
    applicationSuccessRate: num(body, 'applicationSuccessRate'),
    interviewTrend: trend.filter((value): value is number => typeof value === 'number' && Number.isFinite(value)),
  }
}
