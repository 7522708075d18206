import { describe, expect, it } from 'vitest'
import { canClaimChallenge, challengeGoal, challengeProgress, pickDailyChallenge } from '~/utils/records/gamification/dailyChallenge'

describe('challenge figures', () => {
  it.each([
    ['progress 5 of 5, open', { progress: 5, goal: 5, completed: false }, 5, 5, true],
    ['progress 3 of 3, open', { progress: 3, goal: 3 }, 3, 3, true],
    ['goal 0 counts as 1', { progress: 1, goal: 0 }, 1, 1, true],
    ['no goal counts as 1', { progress: 0 }, 0, 1, false],
    ['negative goal counts as 1', { progress: 2, goal: -4 }, 2, 1, true],
    ['completed without progress shows the goal', { goal: 4, completed: true }, 4, 4, false],
    ['open without progress is 0', { goal: 2, completed: false }, 0, 2, false],
    ['textual figures are ignored', { progress: '9', goal: '9' }, 0, 1, false],
    ['progress beyond the goal can be claimed', { progress: 7, goal: 3 }, 7, 3, true],
  ])('%s', (_label, challenge, progress, goal, claimable) => {
    expect(challengeProgress(challenge)).toBe(progress)
    expect(challengeGoal(challenge)).toBe(goal)
    expect(canClaimChallenge(challenge)).toBe(claimable)
  })
})

describe('the dashboard picks', () => {
  const done = { id: 'a', name: 'Clock In', xpReward: 15, completed: true, progress: 1, goal: 1 }
  const open = { id: 'b', name: 'Scout Party', xpReward: 30, completed: false, progress: 1, goal: 3 }

  it.each([
    ['nothing from no challenges', [], null],
    ['the first open challenge', [done, open, { ...open, id: 'c' }], { id: 'b', name: 'Scout Party', xpReward: 30, completed: false, progress: 1, goal: 3 }],
    ['the first one when all are completed', [done, { ...done, id: 'z' }], { id: 'a', name: 'Clock In', xpReward: 15, completed: true, progress: 1, goal: 1 }],
    ['records only', ['junk', null, open], expect.objectContaining({ id: 'b' })],
  ])('%s', (_label, list, expected) => {
    expect(pickDailyChallenge(list)).toEqual(expected)
  })
})
