import { describe, expect, it } from 'vitest'
import { buildHubData, hubState, hubSummary, splitAchievements } from '~/utils/pages/gamification/gamificationHub'

const achievements = [
  { id: 'a', unlocked: true }, { id: 'b', unlocked: false }, { id: 'c', unlocked: true }, { id: 'd' },
]

describe('hub summary figures', () => {
  it.each([
    ['XP 99 at level 1', { xp: 99, level: 1 }, { level: 1, target: 100, percent: 99, xpUntilNextLevel: 1 }],
    ['XP 100 at level 2', { xp: 100, level: 2 }, { level: 2, target: 250, percent: 0, xpUntilNextLevel: 150 }],
    ['XP 5200 at the top', { xp: 5200, level: 10 }, { level: 10, target: 5200, percent: 100, xpUntilNextLevel: 0 }],
    // The number shown is the stack's level; the target and bar always follow the table.
    ['a level that disagrees with the table', { xp: 300, level: 7 }, { level: 7, target: 500, percent: 20, xpUntilNextLevel: 200 }],
    ['an empty progress record', {}, { level: 1, xp: 0, target: 100, percent: 0, xpUntilNextLevel: 100, currentStreak: 0, longestStreak: 0 }],
  ])('%s', (_label, progress, expected) => {
    expect(hubSummary({ progress, achievements: [] })).toMatchObject(expected)
  })

  it('counts unlocked achievements and keeps service order within each group', () => {
    const summary = hubSummary({ progress: { xp: 10, currentStreak: 3, longestStreak: 5 }, achievements })
    expect(summary).toMatchObject({ currentStreak: 3, longestStreak: 5, unlockedAchievements: 2 })
    const { unlocked, locked } = splitAchievements(achievements)
    expect(unlocked.map(a => a.id)).toEqual(['a', 'c'])
    expect(locked.map(a => a.id)).toEqual(['b', 'd'])
  })
})

describe('hub payloads and state', () => {
  const weekly = { challengesCompleted: 1, xpEarned: 45, actionsCount: 3, topCategory: 'job_search' }
  const monthly = { totalXP: 45, levelsGained: 0, achievementsUnlocked: 1, challengesCompleted: 1, actionsCount: 3, streakDays: 1 }

  it('keeps the summaries only when every member has its type', () => {
    const full = buildHubData({ xp: 1 }, [], { challenges: [{ id: 'x' }, 'junk'] }, weekly, monthly)
    expect(full).toMatchObject({ weekly, monthly, challenges: [{ id: 'x' }] })
    const { topCategory: _dropped, ...noCategory } = weekly
    const partial = buildHubData({ xp: 1 }, 'not a list', ['not a record'], noCategory, { ...monthly, streakDays: '1' })
    expect(partial).toMatchObject({ weekly: null, monthly: null, achievements: [], challenges: [] })
  })

  it.each([
    ['idle', 'idle', null, 'loading'],
    ['pending', 'pending', null, 'loading'],
    ['failed', 'error', null, 'error'],
    ['no XP, achievements or challenges', 'success', buildHubData({ xp: 0 }, [], { challenges: [] }, null, null), 'empty'],
    ['locked achievements only', 'success', buildHubData({ xp: 0 }, [{ id: 'a', unlocked: false }], {}, null, null), 'ready'],
    ['some XP', 'success', buildHubData({ xp: 15 }, [], {}, null, null), 'ready'],
  ])('%s → %s', (_label, status, data, expected) => {
    expect(hubState(status, data)).toBe(expected)
  })
})
