// What the job board's buttons do, with their services passed in: the search action and the refresh (each may
// earn the one-off search reward) and "AI Match".
import type { PipelineRewardResult } from '../../../stores/gamification'

export interface Notices {
  success: (message: string) => void
  error: (message: string) => void
  warning: (message: string) => void
}

type Translate = (key: string, values?: Record<string, unknown>) => string

export interface RewardDeps {
  awardForAction: (action: 'jobSearch') => Promise<PipelineRewardResult>
  notices: Notices
  t: Translate
}

/** Requests the search reward; a granted one is announced, a failed one stays silent. */
export async function claimSearchReward({ awardForAction, notices, t }: RewardDeps): Promise<boolean> {
  try {
    const result = await awardForAction('jobSearch')
    if (result.awarded) notices.success(t('jobsPage.toasts.searchReward', { xp: result.amount }))
    return result.awarded
  }
  catch {
    return false
  }
}

export interface RefreshDeps extends RewardDeps {
  refreshJobs: () => Promise<unknown>
  /** The application's capture for failures that leave the page running. */
  reportFailure: (error: Error) => void
}

/** Refreshes the feed; success earns the reward without any criteria test. Resolves whether it succeeded. */
export async function refreshJobFeed(deps: RefreshDeps): Promise<boolean> {
  try {
    await deps.refreshJobs()
  }
  catch (failure) {
    deps.reportFailure(failure instanceof Error ? failure : new Error(String(failure)))
    return false
  }
  await claimSearchReward(deps)
  return true
}

export type AiMatchOutcome = 'matched' | 'match-failed' | 'no-resume' | 'resumes-failed'

export interface AiMatchDeps {
  fetchResumeIds: () => Promise<string[]>
  matchJobs: (resumeId: string) => Promise<unknown>
  fetchRecommendations: () => Promise<unknown>
  notices: Notices
  t: Translate
}

/** Matches the catalogue against the first résumé, then reloads the recommendations. */
export async function runAiMatch({ fetchResumeIds, matchJobs, fetchRecommendations, notices, t }: AiMatchDeps): Promise<AiMatchOutcome> {
  let resumeIds: string[]
  try {
    resumeIds = await fetchResumeIds()
  }
  catch {
    notices.error(t('jobsPage.toasts.fetchResumesFailed'))
    return 'resumes-failed'
  }
  const first = resumeIds[0]
  if (first === undefined) {
    notices.warning(t('jobsPage.toasts.noResume'))
    return 'no-resume'
  }
  try {
    await matchJobs(first)
  }
  catch {
    notices.error(t('jobsPage.toasts.matchFailed'))
    return 'match-failed'
  }
  await fetchRecommendations().catch(() => undefined)
  notices.success(t('jobsPage.toasts.matchDone'))
  return 'matched'
}
