// Daily challenge figures, read from challenge records as the stack sends them (the dashboard and the hub work on
// the raw payloads, so nothing here assumes a normalised record).
import { asFiniteNumber, asString, isRecord } from '../../coerce'

export interface ChallengeLike {
  id?: unknown
  name?: unknown
  xpReward?: unknown
  completed?: unknown
  progress?: unknown
  goal?: unknown
}

/** The goal when it is a number above 0, else 1. */
export function challengeGoal(challenge: ChallengeLike): number {
  const goal = asFiniteNumber(challenge.goal)
  return goal !== undefined && goal > 0 ? goal : 1
}

/** The progress when it is a number, else the goal once completed, else 0. */
export function challengeProgress(challenge: ChallengeLike): number {
  const progress = asFiniteNumber(challenge.progress)
  if (progress !== undefined) return progress
  return challenge.completed === true ? challengeGoal(challenge) : 0
}

export function canClaimChallenge(challenge: ChallengeLike): boolean {
  return challenge.completed !== true && challengeProgress(challenge) >= challengeGoal(challenge)
}

/** Bar fill in percent, 0 to 100. */
export function challengePercent(challenge: ChallengeLike): number {
  return Math.round(Math.min(1, Math.max(0, challengeProgress(challenge) / challengeGoal(challenge))) * 100)
}

export interface DailyChallenge {
  id: string
  name: string
  xpReward: number
  completed: boolean
  progress: number
  goal: number
}

/** The `challenges` member of a challenges payload as a list of records (anything else gives none). */
export function challengeRecords(payload: unknown): Record<string, unknown>[] {
  if (!isRecord(payload) || !Array.isArray(payload.challenges)) return []
  return payload.challenges.filter(isRecord)
}

/** The dashboard's challenge: the first one not completed, else the first; none without challenges. */
export function pickDailyChallenge(challenges: readonly unknown[]): DailyChallenge | null {
  const records = challenges.filter(isRecord)
  const chosen = records.find(challenge => challenge.completed !== true) ?? records[0]
  if (!chosen) return null
  return {
    id: asString(chosen.id) ?? '',
    name: asString(chosen.name) ?? '',
    xpReward: asFiniteNumber(chosen.xpReward) ?? 0,
    completed: chosen.completed === true,
    progress: challengeProgress(chosen),
    goal: challengeGoal(chosen),
  }
}
