// Readers of the gamification records the stack sends: progress, achievements, challenges and the two summaries.
// An item lacking a required member, or holding a value outside its list, is dropped.
import { asBoolean, asFiniteNumber, asString, isRecord, pickAllowed } from '../../coerce'

export const PROGRESS_STAT_NAMES = [
  'profileComplete', 'skillsMapped', 'portfolioItems', 'jobApplications', 'chatSessions', 'resumesGenerated',
  'coverLettersGenerated', 'savedJobs', 'jobsSaved', 'interviewScore', 'dataExported', 'earlyLogin', 'totalTimeSpent',
  'featuresUsed', 'dailyStreak', 'weeklyProgress', 'interviewsCompleted', 'studiosExplored',
] as const
export type ProgressStatName = (typeof PROGRESS_STAT_NAMES)[number]

export const ICON_TYPES = ['emoji', 'custom'] as const
export const ACHIEVEMENT_CATEGORIES = ['progress', 'social', 'skill', 'special', 'milestone'] as const
export const ACHIEVEMENT_RARITIES = ['common', 'rare', 'epic', 'legendary'] as const
export const CHALLENGE_CATEGORIES = ['profile', 'job_search', 'skill_building', 'social', 'engagement'] as const

export interface GamificationProgress {
  xp: number
  level: number
  achievements: string[]
  dailyChallenges: Record<string, string[]>
  longestStreak: number
  currentStreak: number
  lastActiveDate?: string
  stats: Partial<Record<ProgressStatName, number>>
  xpForNextLevel?: number
  streak?: number
}

export interface Achievement {
  id: string
  name: string
  description: string
  icon: string
  iconType: (typeof ICON_TYPES)[number]
  category: (typeof ACHIEVEMENT_CATEGORIES)[number]
  rarity: (typeof ACHIEVEMENT_RARITIES)[number]
  xpReward: number
  unlocked: boolean
  requirements: Record<string, never>
  unlockedAt?: string
  hidden?: boolean
}

export interface Challenge {
  id: string
  name: string
  description: string
  icon: string
  iconType: (typeof ICON_TYPES)[number]
  category: (typeof CHALLENGE_CATEGORIES)[number]
  xpReward: number
  completed: boolean
  validUntil?: string
  progress?: number
  goal?: number
}

export interface WeeklySummary {
  challengesCompleted: number
  xpEarned: number
  actionsCount: number
  topCategory: string
}

export interface MonthlySummary {
  totalXP: number
  levelsGained: number
  achievementsUnlocked: number
  challengesCompleted: number
  actionsCount: number
  streakDays: number
}

const textList = (value: unknown) => (Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [])

export function readProgress(body: unknown): GamificationProgress | undefined {
  if (!isRecord(body)) return undefined
  const dailyChallenges: Record<string, string[]> = {}
  if (isRecord(body.dailyChallenges)) {
    for (const [day, ids] of Object.entries(body.dailyChallenges)) {
      if (Array.isArray(ids)) dailyChallenges[day] = textList(ids)
    }
  }
  const stats: Partial<Record<ProgressStatName, number>> = {}
  if (isRecord(body.stats)) {
    for (const name of PROGRESS_STAT_NAMES) {
      const value = asFiniteNumber(body.stats[name])
      if (value !== undefined) stats[name] = value
    }
  }
  const progress: GamificationProgress = {
    xp: asFiniteNumber(body.xp) ?? 0,
    level: asFiniteNumber(body.level) ?? 1,
    achievements: textList(body.achievements),
    dailyChallenges,
    longestStreak: asFiniteNumber(body.longestStreak) ?? 0,
    currentStreak: asFiniteNumber(body.currentStreak) ?? 0,
    stats,
  }
  const lastActiveDate = asString(body.lastActiveDate)
  if (lastActiveDate) progress.lastActiveDate = lastActiveDate
  const xpForNextLevel = asFiniteNumber(body.xpForNextLevel)
  if (xpForNextLevel !== undefined) progress.xpForNextLevel = xpForNextLevel
  const streak = asFiniteNumber(body.streak)
  if (streak !== undefined) progress.streak = streak
  return progress
}

export function readAchievement(item: unknown): Achievement | undefined {
  if (!isRecord(item)) return undefined
  const id = asString(item.id), name = asString(item.name), description = asString(item.description), icon = asString(item.icon)
  const iconType = pickAllowed(item.iconType, ICON_TYPES)
  const category = pickAllowed(item.category, ACHIEVEMENT_CATEGORIES)
  const rarity = pickAllowed(item.rarity, ACHIEVEMENT_RARITIES)
  const xpReward = asFiniteNumber(item.xpReward)
  const unlocked = asBoolean(item.unlocked)
  if (!id || !name || !description || !icon || !iconType || !category || !rarity || xpReward === undefined || unlocked === undefined) return undefined
  const achievement: Achievement = { id, name, description, icon, iconType, category, rarity, xpReward, unlocked, requirements: {} }
  const unlockedAt = asString(item.unlockedAt)
  if (unlockedAt) achievement.unlockedAt = unlockedAt
  const hidden = asBoolean(item.hidden)
  if (hidden !== undefined) achievement.hidden = hidden
  return achievement
}

export function readChallenge(item: unknown): Challenge | undefined {
  if (!isRecord(item)) return undefined
  const id = asString(item.id), name = asString(item.name), description = asString(item.description), icon = asString(item.icon)
  const iconType = pickAllowed(item.iconType, ICON_TYPES)
  const category = pickAllowed(item.category, CHALLENGE_CATEGORIES)
  const xpReward = asFiniteNumber(item.xpReward)
  const completed = asBoolean(item.completed)
  if (!id || !name || !description || !icon || !iconType || !category || xpReward === undefined || completed === undefined) return undefined
  const challenge: Challenge = { id, name, description, icon, iconType, category, xpReward, completed }
  const validUntil = asString(item.validUntil)
  if (validUntil) challenge.validUntil = validUntil
  const progress = asFiniteNumber(item.progress)
  if (progress !== undefined) challenge.progress = progress
  const goal = asFiniteNumber(item.goal)
  if (goal !== undefined) challenge.goal = goal
  return challenge
}

const readList = <T>(value: unknown, reader: (item: unknown) => T | undefined): T[] =>
  (Array.isArray(value) ? value.map(reader).filter((item): item is T => item !== undefined) : [])

export const readAchievements = (body: unknown) => readList(body, readAchievement)

/** The `challenges` member of the payload; a non-object payload gives an empty list. */
export const readChallenges = (body: unknown) => (isRecord(body) ? readList(body.challenges, readChallenge) : [])

export function readWeeklySummary(body: unknown): WeeklySummary | undefined {
  if (!isRecord(body)) return undefined
  const { challengesCompleted, xpEarned, actionsCount, topCategory } = body
  if (typeof challengesCompleted !== 'number' || typeof xpEarned !== 'number' || typeof actionsCount !== 'number' || typeof topCategory !== 'string') return undefined
  return { challengesCompleted, xpEarned, actionsCount, topCategory }
}

const MONTHLY_FIELDS = ['totalXP', 'levelsGained', 'achievementsUnlocked', 'challengesCompleted', 'actionsCount', 'streakDays'] as const

export function readMonthlySummary(body: unknown): MonthlySummary | undefined {
  if (!isRecord(body)) return undefined
  if (!MONTHLY_FIELDS.every(field => typeof body[field] === 'number')) return undefined
  return Object.fromEntries(MONTHLY_FIELDS.map(field => [field, body[field]])) as unknown as MonthlySummary
}
