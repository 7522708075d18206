// The jobs store: the job catalogue, the saved jobs, the applications and the recommendations, plus the sticky
// query record every job search reuses until a caller gives a new one.
import type { Ref } from 'vue'
import { useNuxtApp, useState } from '#imports'
import type { ApiClient, ApiResult } from '~/utils/transport/apiClient'
import { pathSegment } from '~/utils/transport/apiPaths'
import { isRecord } from '~/utils/coerce'
import { normalizeJob, readJobList, readWrappedJobs, type Job } from '~/utils/records/jobs/jobRecord'
import { STATE_SLOTS } from '~/utils/stateSlots'
import { assertNoError, unwrapPayload, withLoading } from '~/utils/storeHelpers'

/** Query parameters of the job list (`limit` from the interview hub and the scraper, as numeric text). */
export type JobFilters = Record<string, string>

export interface JobsStoreDeps {
  api: ApiClient
  jobs: Ref<Job[]>
  savedJobs: Ref<Job[]>
  applications: Ref<Job[]>
  recommendations: Ref<Job[]>
  loading: Ref<boolean>
  filters: Ref<JobFilters>
  t: (key: string) => string
}

export function createJobsStore(deps: JobsStoreDeps) {
  const { api, jobs, savedJobs, applications, recommendations, loading, filters, t } = deps
  const endpoint = api.api.jobs
  const message = (name: string) => t(`apiErrors.jobs.${name}`)

  /** Runs a call under the loading flag; an error, or a body that is neither a record nor a list, fails with the text. */
  const call = (request: () => Promise<ApiResult>, failure: string) => withLoading(loading, async () => {
    const { data, error } = await request()
    assertNoError(error, message(failure))
    return unwrapPayload(data, message(failure))
  })

  // A write has happened once its call succeeds: a failed reload afterwards leaves the old list instead of
  // reporting the write as failed (which would invite a second save or a second application).
  const reload = (read: () => Promise<unknown>) => read().catch(() => undefined)

  async function searchJobs(next?: JobFilters) {
    if (isRecord(next)) filters.value = { ...next }
    const body = await call(() => endpoint.get({ query: { ...filters.value } }), 'searchFailed')
    jobs.value = readJobList(body, 'jobs')
    return jobs.value
  }

  async function getJob(id: string): Promise<Job | null> {
    return normalizeJob(await call(() => endpoint[pathSegment(id)].get(), 'fetchFailed')) ?? null
  }

  async function fetchSavedJobs() {
    savedJobs.value = readWrappedJobs(await call(() => endpoint.saved.get(), 'fetchSavedFailed'))
    return savedJobs.value
  }

  async function saveJob(jobId: string) {
    const body = await call(() => endpoint.save.post({ jobId }), 'saveFailed')
    await reload(fetchSavedJobs)
    return body
  }

  async function unsaveJob(jobId: string) {
    const body = await call(() => endpoint.save[pathSegment(jobId)].delete(), 'unsaveFailed')
    await reload(fetchSavedJobs)
    return body
  }

  async function fetchApplications() {
    applications.value = readWrappedJobs(await call(() => endpoint.applications.get(), 'fetchApplicationsFailed'))
    return applications.value
  }

  /** The notes go as typed: not trimmed, empty allowed. */
  async function applyToJob(jobId: string, notes: string) {
    const body = await call(() => endpoint.apply.post({ jobId, notes }), 'applyFailed')
    await reload(fetchApplications)
    return body
  }

  async function updateApplication(applicationId: string, status: string) {
    const body = await call(() => endpoint.apply[pathSegment(applicationId)].put({ status }), 'updateApplicationFailed')
    await reload(fetchApplications)
    return body
  }

  async function refreshJobs() {
    const body = await call(() => endpoint.refresh.post(), 'refreshFailed')
    await reload(searchJobs)
    return body
  }

  async function fetchRecommendations() {
    recommendations.value = readJobList(await call(() => endpoint.recommendations.get(), 'fetchRecommendationsFailed'), 'recommendations')
    return recommendations.value
  }

  return {
    jobs, savedJobs, applications, recommendations, loading, filters,
    searchJobs, getJob, fetchSavedJobs, saveJob, unsaveJob, fetchApplications, applyToJob, updateApplication,
    refreshJobs, fetchRecommendations,
  }
}

export type JobsStore = ReturnType<typeof createJobsStore>

export function useJobsStore(): JobsStore {
  const app = useNuxtApp()
  return createJobsStore({
    api: app.$api as ApiClient,
    jobs: useState<Job[]>(STATE_SLOTS.jobsList, () => []),
    savedJobs: useState<Job[]>(STATE_SLOTS.jobsSaved, () => []),
    applications: useState<Job[]>(STATE_SLOTS.jobsApplications, () => []),
    recommendations: useState<Job[]>(STATE_SLOTS.jobsRecommendations, () => []),
    loading: useState<boolean>(STATE_SLOTS.jobsLoading, () => false),
    filters: useState<JobFilters>(STATE_SLOTS.jobsFilters, () => ({})),
    t: key => (app.$i18n as { t: (key: string) => string }).t(key),
  })
}
