// The statistics store: the dashboard aggregates, the last week's activity and the career progress figures.
import { computed, type Ref } from 'vue'
import { useNuxtApp, useState } from '#imports'
import type { ApiClient } from '~/utils/transport/apiClient'
import {
  readCareerProgress, readDashboardStats, readWeeklyActivity,
  type CareerProgress, type DashboardStats, type WeeklyActivity,
} from '~/utils/records/stats/dashboardStats'
import { STATE_SLOTS } from '~/utils/stateSlots'
import { settle, unwrapData, withLoading } from '~/utils/storeHelpers'

export interface StatsStoreDeps {
  api: ApiClient
  dashboard: Ref<DashboardStats | null>
  weekly: Ref<WeeklyActivity | null>
  career: Ref<CareerProgress | null>
  loading: Ref<boolean>
  t: (key: string) => string
}

export function createStatsStore({ api, dashboard, weekly, career, loading, t }: StatsStoreDeps) {
  const stats = api.api.stats

  const fetchDashboard = () => withLoading(loading, async () => {
    dashboard.value = readDashboardStats(unwrapData(await stats.dashboard.get(), t('apiErrors.stats.fetchDashboardFailed'))) ?? null
    return dashboard.value
  })

  const fetchWeekly = () => withLoading(loading, async () => {
    weekly.value = readWeeklyActivity(unwrapData(await stats.weekly.get(), t('apiErrors.stats.fetchWeeklyFailed'))) ?? null
    return weekly.value
  })

  const fetchCareerProgress = () => withLoading(loading, async () => {
    career.value = readCareerProgress(unwrapData(await stats.career.get(), t('apiErrors.stats.fetchCareerFailed'))) ?? null
    return career.value
  })

  /** The three together; each failure stays its own (one does not stop the others). */
  const refreshAll = () => Promise.all([settle(fetchDashboard), settle(fetchWeekly), settle(fetchCareerProgress)])

  const figure = <T>(read: (d: DashboardStats) => T, fallback: T) => computed(() => (dashboard.value ? read(dashboard.value) : fallback))

  return {
    dashboard, weekly, career, loading,
    fetchDashboard, fetchWeekly, fetchCareerProgress, refreshAll,
    profileCompleteness: figure(d => d.profile.completeness, 0),
    totalJobsSaved: figure(d => d.jobs.saved, 0),
    // The stack counts every application in `applied`, whatever its later status: adding the interviewing and
    // offered ones again would count them twice.
    totalApplications: figure(d => d.jobs.applied, 0),
    currentLevel: figure(d => d.gamification.level, 1),
    currentXP: figure(d => d.gamification.xp, 0),
    currentStreak: figure(d => d.gamification.streak, 0),
    achievementCount: figure(d => d.gamification.achievements, 0),
    resumeCount: figure(d => d.resumes.count, 0),
    interviewCount: figure(d => d.interviews.totalSessions, 0),
    skillsMapped: figure(d => d.skills.mappedCount, 0),
  }
}

export type StatsStore = ReturnType<typeof createStatsStore>

export function useStatsStore(): StatsStore {
  const app = useNuxtApp()
  return createStatsStore({
    api: app.$api as ApiClient,
    dashboard: useState<DashboardStats | null>(STATE_SLOTS.statsDashboard, () => null),
    weekly: useState<WeeklyActivity | null>(STATE_SLOTS.statsWeekly, () => null),
    career: useState<CareerProgress | null>(STATE_SLOTS.statsCareer, () => null),
    loading: useState<boolean>(STATE_SLOTS.statsLoading, () => false),
    t: key => (app.$i18n as { t: (key: string) => string }).t(key),
  })
}
