// The gamification store: XP and level, achievements, daily challenges and the hub's summaries, plus the pipeline
// rewards other pages grant once per application run.
import type { Ref } from 'vue'
import { useNuxtApp, useState } from '#imports'
import type { ApiClient } from '~/utils/transport/apiClient'
import { pathSegment } from '~/utils/transport/apiPaths'
import {
  readAchievements, readChallenges, readMonthlySummary, readProgress, readWeeklySummary,
  type Achievement, type Challenge, type GamificationProgress, type MonthlySummary, type WeeklySummary,
} from '~/utils/records/gamification/gamificationRecords'
import { STATE_SLOTS } from '~/utils/stateSlots'
import { unwrapData, withLoading } from '~/utils/storeHelpers'

export const PIPELINE_REWARDS = {
  jobSearch: { amount: 15, reason: 'pipeline_job_search' },
  scraperStudios: { amount: 20, reason: 'pipeline_scraper_studios' },
  scraperJobs: { amount: 25, reason: 'pipeline_scraper_jobs' },
  resumeSave: { amount: 20, reason: 'pipeline_resume_save' },
  resumeEnhance: { amount: 35, reason: 'pipeline_resume_enhance' },
} as const
export type PipelineAction = keyof typeof PIPELINE_REWARDS

/** XP the stack itself awards for these actions; pages show the amounts (the skill mapper after a mapping). */
export const ACTION_XP = {
  resumesGenerated: 30,
  coverLettersGenerated: 30,
  portfolioItems: 35,
  interviewsCompleted: 75,
  jobsSaved: 10,
  jobApplications: 40,
  skillsMapped: 15,
  automationCompleted: 50,
} as const

export interface PipelineRewardResult {
  reason: string
  amount: number
  awarded: boolean
}

export interface GamificationStoreDeps {
  api: ApiClient
  progress: Ref<GamificationProgress | null>
  achievements: Ref<Achievement[]>
  challenges: Ref<Challenge[]>
  weeklyProgress: Ref<WeeklySummary | null>
  monthlyStats: Ref<MonthlySummary | null>
  loading: Ref<boolean>
  /** reason → granted, for the life of the application. */
  awarded: Ref<Record<string, boolean>>
  t: (key: string) => string
}

export function createGamificationStore(deps: GamificationStoreDeps) {
  const { api, progress, achievements, challenges, weeklyProgress, monthlyStats, loading, awarded, t } = deps
  const endpoint = api.api.gamification
  const message = (name: string) => t(`apiErrors.gamification.${name}`)

  const fetchProgress = () => withLoading(loading, async () => {
    const body = unwrapData(await endpoint.progress.get(), message('fetchProgressFailed'))
    const read = readProgress(body)
    if (read) progress.value = read
    return progress.value
  })

  const postAward = (amount: number, reason: string) => withLoading(loading, async () => {
    unwrapData(await endpoint['award-xp'].post({ amount, reason }), message('awardXpFailed'))
  })

  const awardXP = async (amount: number, reason: string) => {
    await postAward(amount, reason)
    return fetchProgress()
  }

  const fetchAchievements = () => withLoading(loading, async () => {
    achievements.value = readAchievements(unwrapData(await endpoint.achievements.get(), message('fetchAchievementsFailed')))
    return achievements.value
  })

  const fetchChallenges = () => withLoading(loading, async () => {
    challenges.value = readChallenges(unwrapData(await endpoint.challenges.get(), message('fetchChallengesFailed')))
    return challenges.value
  })

  const completeChallenge = async (id: string) => {
    await withLoading(loading, async () => {
      unwrapData(await endpoint.challenges[pathSegment(id)].complete.post(), message('completeChallengeFailed'))
    })
    // The claim is done; a failed reload leaves the old lists rather than reporting the claim as failed.
    await fetchChallenges().catch(() => undefined)
    await fetchProgress().catch(() => undefined)
  }

  const fetchWeeklyProgress = () => withLoading(loading, async () => {
    weeklyProgress.value = readWeeklySummary(unwrapData(await endpoint.weekly.get(), message('fetchWeeklyFailed'))) ?? null
    return weeklyProgress.value
  })

  const fetchMonthlyStats = () => withLoading(loading, async () => {
    monthlyStats.value = readMonthlySummary(unwrapData(await endpoint.monthly.get(), message('fetchMonthlyFailed'))) ?? null
    return monthlyStats.value
  })

  /** Grants a pipeline reward at most once per application run; a failed award stays ungranted. */
  async function awardForAction(action: PipelineAction): Promise<PipelineRewardResult> {
    const { amount, reason } = PIPELINE_REWARDS[action]
    if (awarded.value[reason]) return { reason, amount, awarded: false }
    await postAward(amount, reason)
    awarded.value = { ...awarded.value, [reason]: true }
    // The XP is granted; a failed reload must not make a later action grant it twice.
    await fetchProgress().catch(() => undefined)
    return { reason, amount, awarded: true }
  }

  return {
    progress, achievements, challenges, weeklyProgress, monthlyStats, loading,
    fetchProgress, awardXP, fetchAchievements, fetchChallenges, completeChallenge, fetchWeeklyProgress,
    fetchMonthlyStats, awardForAction,
  }
}

export type GamificationStore = ReturnType<typeof createGamificationStore>

export function useGamificationStore(): GamificationStore {
  const app = useNuxtApp()
  return createGamificationStore({
    api: app.$api as ApiClient,
    progress: useState<GamificationProgress | null>(STATE_SLOTS.gamificationProgress, () => null),
    achievements: useState<Achievement[]>(STATE_SLOTS.gamificationAchievements, () => []),
    challenges: useState<Challenge[]>(STATE_SLOTS.gamificationChallenges, () => []),
    weeklyProgress: useState<WeeklySummary | null>(STATE_SLOTS.gamificationWeekly, () => null),
    monthlyStats: useState<MonthlySummary | null>(STATE_SLOTS.gamificationMonthly, () => null),
    loading: useState<boolean>(STATE_SLOTS.gamificationLoading, () => false),
    awarded: useState<Record<string, boolean>>(STATE_SLOTS.pipelineGamificationAwarded, () => ({})),
    t: key => (app.$i18n as { t: (key: string) => string }).t(key),
  })
}
