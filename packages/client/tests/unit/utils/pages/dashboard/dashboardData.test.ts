import { describe, expect, it } from 'vitest'
import { canClaimChallenge, challengeProgress } from '~/utils/records/gamification/dailyChallenge'
import { buildDashboardData, dashboardMetrics, dashboardPageState, pipelineCountsOf } from '~/utils/pages/dashboard/dashboardData'
import { buildHubData, hubState } from '~/utils/pages/gamification/gamificationHub'
import { normalizeUserProfile } from '~/utils/records/user/userProfile'

const profile = normalizeUserProfile({ id: 'default', name: '' })!
const emptyStats = {
  profile: { completeness: 0 }, jobs: { saved: 0, applied: 0 }, resumes: { count: 0 }, coverLetters: { count: 0 },
  portfolio: { projectCount: 0 }, interviews: { totalSessions: 0 }, skills: { mappedCount: 0 }, ai: {}, gamification: {},
  automation: { totalRuns: 0, successfulRuns: 0 },
}
const openChallenge = { challenges: [{ id: 'clock_in', name: 'Clock In', xpReward: 15, completed: false, progress: 1, goal: 1 }] }
const history = { xp: 15, stats: { actionHistory: [{ action: 'pipeline_job_search', timestamp: '2026-03-02T10:00:00.000Z' }] } }

describe('dashboard data', () => {
  it('maps the statistics to the dashboard figures, reading missing or textual ones as 0', () => {
    expect(dashboardMetrics({ ...emptyStats, jobs: { saved: 3, applied: '2' }, automation: { totalRuns: 4, successfulRuns: 1 }, skills: null }))
      .toEqual({
        profileCompleteness: 0, savedJobs: 3, appliedJobs: 0, resumeCount: 0, coverLetterCount: 0, portfolioProjectCount: 0,
        automationRuns: 4, successfulAutomationRuns: 1, mappedSkillsCount: 0, interviewSessionCount: 0,
      })
    expect(pipelineCountsOf(dashboardMetrics(emptyStats), { xp: 40 }).xp).toBe(40)
  })

  it.each([
    ['a new workspace', emptyStats, {}, { challenges: [] }, 'empty'],
    // The day's challenges are offered from the first day: they alone do not end the onboarding.
    ['a challenge on offer', emptyStats, {}, openChallenge, 'empty'],
    ['some logged activity', emptyStats, history, { challenges: [] }, 'success'],
    ['a saved job', { ...emptyStats, jobs: { saved: 1, applied: 0 } }, {}, {}, 'success'],
    // Completeness and XP alone do not make a workspace non-empty.
    ['only a profile and XP', { ...emptyStats, profile: { completeness: 0.8 } }, { xp: 500, stats: { actionHistory: [] } }, null, 'empty'],
  ])('%s is %s', (_label, stats, progress, challenges, state) => {
    expect(dashboardPageState('success', buildDashboardData(profile, stats, progress, challenges))).toBe(state)
  })

  it.each([['idle', 'loading'], ['pending', 'loading'], ['error', 'error']])('loader status %s shows %s', (status, state) => {
    expect(dashboardPageState(status, buildDashboardData(profile, emptyStats, history, openChallenge))).toBe(state)
  })
})

describe('a brand-new user on the first day', () => {
  // What the stack answers before any action was ever logged: a fresh progress record (no history, no daily
  // entries) beside the day's three challenges, none of them started (one without a progress member at all).
  const freshProgress = { xp: 0, level: 1, currentStreak: 0, longestStreak: 0, achievements: [], dailyChallenges: {}, stats: { actionHistory: [] } }
  const firstDay = {
    challenges: [
      { id: 'clock_in', name: 'Clock In', xpReward: 15, completed: false, progress: 0, goal: 1 },
      { id: 'scout_party', name: 'Scout Party', xpReward: 30, completed: false, goal: 3 },
      { id: 'polish_pass', name: 'Polish Pass', xpReward: 25, completed: false, progress: 0, goal: 1 },
    ],
  }

  it.each([
    ['a fresh progress record', freshProgress],
    ['an empty progress record', {}],
  ])('sees the day\'s challenges beside the onboarding and in the hub with %s', (_label, progress) => {
    const dashboard = buildDashboardData(profile, emptyStats, progress, firstDay)
    expect(dashboard.dailyChallenge).toEqual({ id: 'clock_in', name: 'Clock In', xpReward: 15, completed: false, progress: 0, goal: 1 })
    expect(dashboardPageState('success', dashboard)).toBe('empty')

    const hub = buildHubData(progress, [], firstDay, null, null)
    expect(hub.challenges.map(challenge => challenge.id)).toEqual(['clock_in', 'scout_party', 'polish_pass'])
    expect(hub.challenges.map(challengeProgress)).toEqual([0, 0, 0])
    expect(hub.challenges.some(canClaimChallenge)).toBe(false)
    expect(hubState('success', hub)).toBe('ready')
  })
})
