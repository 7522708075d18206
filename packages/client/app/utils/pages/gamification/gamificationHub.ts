// The gamification hub's figures, from the payloads as received (the hub does not pass them through the readers).
import { asFiniteNumber, isRecord } from '../../coerce'
import { challengeRecords } from '../../records/gamification/dailyChallenge'
import { readMonthlySummary, readWeeklySummary, type MonthlySummary, type WeeklySummary } from '../../records/gamification/gamificationRecords'
import { summaryFigures } from '../../records/gamification/xpLevels'

export interface HubData {
  progress: Record<string, unknown>
  achievements: Record<string, unknown>[]
  challenges: Record<string, unknown>[]
  weekly: WeeklySummary | null
  monthly: MonthlySummary | null
}

export type HubState = 'loading' | 'error' | 'empty' | 'ready'

export function buildHubData(progress: unknown, achievements: unknown, challenges: unknown, weekly: unknown, monthly: unknown): HubData {
  return {
    progress: isRecord(progress) ? progress : {},
    achievements: Array.isArray(achievements) ? achievements.filter(isRecord) : [],
    challenges: challengeRecords(challenges),
    weekly: readWeeklySummary(weekly) ?? null,
    monthly: readMonthlySummary(monthly) ?? null,
  }
}

export interface HubSummary {
  level: number
  xp: number
  target: number
  percent: number
  xpUntilNextLevel: number
  currentStreak: number
  longestStreak: number
  unlockedAchievements: number
}

export function hubSummary(data: Pick<HubData, 'progress' | 'achievements'>): HubSummary {
  const figures = summaryFigures(data.progress.xp)
  return {
    // The level is the one the stack reports; the target and the bar come from the table.
    level: asFiniteNumber(data.progress.level) ?? 1,
    xp: figures.xp,
    target: figures.target,
    percent: figures.percent,
    xpUntilNextLevel: figures.xpUntilNextLevel,
    currentStreak: asFiniteNumber(data.progress.currentStreak) ?? 0,
    longestStreak: asFiniteNumber(data.progress.longestStreak) ?? 0,
    unlockedAchievements: data.achievements.filter(achievement => achievement.unlocked === true).length,
  }
}

/** Unlocked and locked achievements, each in service order. */
export function splitAchievements(achievements: readonly Record<string, unknown>[]) {
  return {
    unlocked: achievements.filter(achievement => achievement.unlocked === true),
    locked: achievements.filter(achievement => achievement.unlocked !== true),
  }
}

export function hubState(status: string, data: HubData | null | undefined): HubState {
  if (status === 'error') return 'error'
  if (status !== 'success') return 'loading'
  if (!data) return 'empty'
  const xp = asFiniteNumber(data.progress.xp) ?? 0
  return xp === 0 && data.achievements.length === 0 && data.challenges.length === 0 ? 'empty' : 'ready'
}
