import { describe, expect, it } from 'vitest'
import { readCareerProgress, readDashboardStats } from '~/utils/records/stats/dashboardStats'

const groups = {
  profile: { completeness: 0.4 }, jobs: { saved: 2, applied: 1, interviewing: 1, offered: 0 }, resumes: { count: 1, lastUpdated: '2026-03-01T08:00:00.000Z' },
  coverLetters: { count: 0 }, portfolio: { projectCount: 0 }, interviews: { totalSessions: 1, averageScore: 72 }, skills: { mappedCount: 3 },
  ai: { chatMessages: 4, chatSessions: 1 }, gamification: { xp: 135 },
  automation: { totalRuns: 2, recentRuns: [{ id: 'r1', type: 'scrape', status: 'success', createdAt: '2026-03-02T09:00:00.000Z' }, { id: 'r2', type: 'apply' }] },
}

describe('statistics readers', () => {
  it('reads the ten groups with their defaults and drops incomplete runs', () => {
    const stats = readDashboardStats(groups)!
    expect(stats.gamification).toEqual({ level: 1, xp: 135, achievements: 0, streak: 0 })
    expect(stats.automation).toEqual({
      totalRuns: 2, successfulRuns: 0, successRate: 0, todayRuns: 0,
      recentRuns: [{ id: 'r1', type: 'scrape', status: 'success', createdAt: '2026-03-02T09:00:00.000Z' }],
    })
    expect(stats.interviews).toEqual({ totalSessions: 1, averageScore: 72 })
  })

  it.each(['profile', 'automation', 'ai'])('has no statistics when %s is not a record', (group) => {
    expect(readDashboardStats({ ...groups, [group]: [] })).toBeUndefined()
  })

  it('keeps only numbers in the interview trend', () => {
    expect(readCareerProgress({ interviewTrend: [60, '70', null, 80] })).toEqual({ skillCoverage: 0, applicationSuccessRate: 0, interviewTrend: [60, 80] })
  })
})
