// The dashboard's data: the figures it reads from the statistics, the progress record as received, and the page
// state derived from them.
import { asFiniteNumber, isRecord } from '../../coerce'
import { type DailyChallenge, pickDailyChallenge } from '../../records/gamification/dailyChallenge'
import type { GuidanceStats } from './guidance'
import type { PipelineCounts } from './pipeline'
import { type ActivityItem, recentActivity } from '../../records/gamification/recentActivity'
import type { UserProfile } from '../../records/user/userProfile'

export interface DashboardMetrics {
  profileCompleteness: number
  savedJobs: number
  appliedJobs: number
  resumeCount: number
  coverLetterCount: number
  portfolioProjectCount: number
  automationRuns: number
  successfulAutomationRuns: number
  mappedSkillsCount: number
  interviewSessionCount: number
}

export interface DashboardData {
  profile: UserProfile
  metrics: DashboardMetrics
  /** The progress body as received. */
  gamification: Record<string, unknown>
  dailyChallenge: DailyChallenge | null
  recentActivity: ActivityItem[]
}

export type DashboardPageState = 'loading' | 'error' | 'empty' | 'success'

function figure(body: unknown, group: string, field: string): number {
  if (!isRecord(body) || !isRecord(body[group])) return 0
  return asFiniteNumber(body[group][field]) ?? 0
}

export function dashboardMetrics(body: unknown): DashboardMetrics {
  return {
    profileCompleteness: figure(body, 'profile', 'completeness'),
    savedJobs: figure(body, 'jobs', 'saved'),
    appliedJobs: figure(body, 'jobs', 'applied'),
    resumeCount: figure(body, 'resumes', 'count'),
    coverLetterCount: figure(body, 'coverLetters', 'count'),
    portfolioProjectCount: figure(body, 'portfolio', 'projectCount'),
    automationRuns: figure(body, 'automation', 'totalRuns'),
    successfulAutomationRuns: figure(body, 'automation', 'successfulRuns'),
    mappedSkillsCount: figure(body, 'skills', 'mappedCount'),
    interviewSessionCount: figure(body, 'interviews', 'totalSessions'),
  }
}

export function buildDashboardData(profile: UserProfile, stats: unknown, progress: Record<string, unknown>, challenges: unknown, now = Date.now()): DashboardData {
  const list = isRecord(challenges) && Array.isArray(challenges.challenges) ? challenges.challenges : []
  return {
    profile,
    metrics: dashboardMetrics(stats),
    gamification: progress,
    dailyChallenge: pickDailyChallenge(list),
    recentActivity: recentActivity(progress, now),
  }
}

/** The dashboard's own figures in the shape the next-step guidance reads. */
export function guidanceStatsOf(metrics: DashboardMetrics): GuidanceStats {
  return {
    profile: { completeness: metrics.profileCompleteness },
    jobs: { saved: metrics.savedJobs, applied: metrics.appliedJobs },
    resumes: { count: metrics.resumeCount },
    coverLetters: { count: metrics.coverLetterCount },
    portfolio: { projectCount: metrics.portfolioProjectCount },
    interviews: { totalSessions: metrics.interviewSessionCount },
  }
}

export function pipelineCountsOf(metrics: DashboardMetrics, progress: unknown): PipelineCounts {
  return {
    savedJobs: metrics.savedJobs,
    appliedJobs: metrics.appliedJobs,
    automationRuns: metrics.automationRuns,
    successfulAutomationRuns: metrics.successfulAutomationRuns,
    resumeCount: metrics.resumeCount,
    coverLetterCount: metrics.coverLetterCount,
    mappedSkillsCount: metrics.mappedSkillsCount,
    xp: isRecord(progress) ? asFiniteNumber(progress.xp) ?? 0 : 0,
  }
}

export function dashboardPageState(status: string, data: DashboardData | null | undefined): DashboardPageState {
  if (status === 'error') return 'error'
  if (status !== 'success' || !data) return 'loading'
  const m = data.metrics
  const nothingYet = [m.savedJobs, m.appliedJobs, m.resumeCount, m.coverLetterCount, m.automationRuns, m.mappedSkillsCount, m.interviewSessionCount]
    .every(value => value === 0)
  // The day's challenges are the stack's offer, there from the first day: they do not make the workspace non-empty.
  return nothingYet && data.recentActivity.length === 0 ? 'empty' : 'success'
}
