import { describe, expect, it } from 'vitest'
import { readAchievements, readChallenges, readProgress, readWeeklySummary } from '~/utils/records/gamification/gamificationRecords'

const achievement = {
  id: 'bookmarked', name: 'Bookmarked', description: 'Save your first job.', icon: '📌', iconType: 'emoji',
  category: 'milestone', rarity: 'common', xpReward: 10, unlocked: true, requirements: { jobsSaved: 1 }, unlockedAt: '2026-03-02T09:14:03.120Z',
}
const challenge = {
  id: 'scout_party', name: 'Scout Party', description: 'Save 3 jobs today.', icon: '🔭', iconType: 'emoji',
  category: 'job_search', xpReward: 30, completed: false, progress: 1, goal: 3,
}

describe('gamification readers', () => {
  it('keeps valid achievements with empty requirements and drops invalid ones', () => {
    const list = readAchievements([
      achievement,
      { ...achievement, id: 'mythic', rarity: 'mythic' },
      { ...achievement, id: 'blank', name: '  ' },
      { ...achievement, id: 'nocat', category: 'misc' },
      { ...achievement, id: 'flag', unlocked: 'yes' },
      { ...achievement, id: 'hidden', hidden: true, unlocked: false, unlockedAt: undefined },
    ])
    expect(list.map(a => a.id)).toEqual(['bookmarked', 'hidden'])
    expect(list[0]).toMatchObject({ requirements: {}, unlockedAt: '2026-03-02T09:14:03.120Z' })
    expect(list[1]).toMatchObject({ hidden: true })
    expect(readAchievements({ achievements: [achievement] })).toEqual([])
  })

  it('reads challenges from the record and drops bad items', () => {
    expect(readChallenges({ challenges: [challenge, { ...challenge, iconType: 'svg' }, { ...challenge, category: 'fun' }] }).map(c => c.id)).toEqual(['scout_party'])
    expect(readChallenges([challenge])).toEqual([])
  })

  it('keeps only the named numeric counters and list-valued days of the progress record', () => {
    const progress = readProgress({
      xp: 135, level: 2, achievements: ['a', 3], dailyChallenges: { '2026-03-02': ['clock_in', 7], bad: 'x' },
      stats: { jobsSaved: 3, actionsLogged: 5, dailyStreak: '2', actionHistory: [] }, lastActiveDate: '2026-03-02', streak: 2,
    })
    expect(progress).toEqual({
      xp: 135, level: 2, achievements: ['a'], dailyChallenges: { '2026-03-02': ['clock_in'] }, longestStreak: 0, currentStreak: 0,
      lastActiveDate: '2026-03-02', stats: { jobsSaved: 3 }, streak: 2,
    })
    expect(readProgress([1])).toBeUndefined()
  })

  it('treats a weekly summary missing its top category as absent', () => {
    expect(readWeeklySummary({ challengesCompleted: 0, xpEarned: 0, actionsCount: 0 })).toBeUndefined()
    expect(readWeeklySummary({ challengesCompleted: 0, xpEarned: 0, actionsCount: 0, topCategory: 'none' })).toBeDefined()
  })
})
