// The automation store: every call the automation pages make (triggers and schedules of the three run kinds, runs,
// the capability audit), their keyed loads, and the live channel of one run.
import { toValue, type MaybeRefOrGetter, type Ref, type WatchSource } from 'vue'
import { useAsyncData, useNuxtApp, useRuntimeConfig, useState } from '#imports'
import { asString, isRecord } from '~/utils/coerce'
import { readCapabilityAudit } from '~/utils/records/runs/capabilityAudit'
import type { RunEvent } from '~/utils/records/runs/runEvents'
import { normalizeRun, readRunList, type RunStatus, type RunType } from '~/utils/records/runs/runRecord'
import { LOADER_KEYS, STATE_SLOTS } from '~/utils/stateSlots'
import { requireValue, withLoading } from '~/utils/storeHelpers'
import type { ApiClient, ApiResult } from '~/utils/transport/apiClient'
import { pathSegment } from '~/utils/transport/apiPaths'
import { watchRun, type RunWatchOptions } from '~/utils/transport/automationChannel'
import { websocketUrl, WS_CHANNEL_PATHS } from '~/utils/transport/websocketUrl'

export interface RunFilters {
  type?: RunType
  status?: RunStatus
}

/**
 * A failed automation call: the catalogue text, and the stack's status when it answered, so a page can tell a run
 * that does not exist (404) from one that could not be loaded this time.
 */
export class AutomationRequestError extends Error {
  readonly status?: number
  constructor(message: string, status?: number) {
    super(message)
    this.name = 'AutomationRequestError'
    if (status !== undefined) this.status = status
  }
}

/** What a page reads of a keyed load. */
export interface KeyedLoadHandle<T> {
  data: Ref<T | null | undefined>
  status: Ref<'idle' | 'pending' | 'success' | 'error'>
  error: Ref<unknown>
  refresh: () => Promise<void>
}

/** A page-owned keyed load (`useAsyncData` in the app); injected so the store stays testable outside Nuxt. */
export type KeyedLoad = <T>(key: MaybeRefOrGetter<string>, fetcher: () => Promise<T>, options?: { watch?: WatchSource[] }) => KeyedLoadHandle<T>

export interface AutomationStoreDeps {
  api: ApiClient
  loading: Ref<boolean>
  t: (key: string) => string
  watchRun: (options: Omit<RunWatchOptions, 'url'>) => () => void
  keyedLoad: KeyedLoad
}

export function createAutomationStore({ api, loading, t, watchRun, keyedLoad }: AutomationStoreDeps) {
  const automation = () => api.api.automation
  const message = (key: string) => t(`automationErrors.${key}`)

  // Run records carry their own `error` member, so bodies are never read with the helpers that treat one as a failure.
  const call = (request: () => Promise<ApiResult>, failure: string) => withLoading(loading, async () => {
    let result: ApiResult
    try {
      result = await request()
    }
    catch {
      throw new AutomationRequestError(message(failure))
    }
    if (result.error) throw new AutomationRequestError(message(failure), result.status > 0 ? result.status : undefined)
    return result.data
  })
  // A trigger or schedule answers with a record (a run, or what the run kind replies); anything else is a failure.
  async function send(request: () => Promise<ApiResult>, failure: string): Promise<Record<string, unknown>> {
    const body = await call(request, failure)
    return requireValue(isRecord(body) ? body : undefined, message(failure))
  }

  const triggerJobApply = (body: Record<string, unknown>) => send(() => automation()['job-apply'].post(body), 'jobApply.triggerFailed')
  const scheduleJobApply = (body: Record<string, unknown>) => send(() => automation()['job-apply'].schedule.post(body), 'jobApply.scheduleFailed')
  const triggerEmailResponse = (body: Record<string, unknown>) => send(() => automation()['email-response'].post(body), 'emailResponse.triggerFailed')
  const scheduleEmailResponse = (body: Record<string, unknown>) => send(() => automation()['email-response'].schedule.post(body), 'emailResponse.scheduleFailed')
  const triggerScrape = (body: Record<string, unknown>) => send(() => automation().scrape.post(body), 'scrape.triggerFailed')
  const scheduleScrape = (body: Record<string, unknown>) => send(() => automation().scrape.schedule.post(body), 'scrape.scheduleFailed')

  /** The résumé the verification context names, or nothing; any failure also gives nothing. */
  async function getVerifyContext(): Promise<{ resumeId?: string }> {
    try {
      const { data, error } = await automation().verify.context.get()
      const resumeId = !error && isRecord(data) ? asString(data.resumeId) : undefined
      return resumeId === undefined ? {} : { resumeId }
    }
    catch {
      return {}
    }
  }

  async function getRun(id: string) {
    const body = await call(() => automation().runs[pathSegment(id)].get(), 'runs.fetchOneFailed')
    return requireValue(normalizeRun(body), message('runs.fetchOneFailed'))
  }

  /** The runs matching the filters; a body that is not a list is no runs. */
  async function getRuns(filters: RunFilters = {}) {
    const query: Record<string, string> = {}
    if (filters.type) query.type = filters.type
    if (filters.status) query.status = filters.status
    return readRunList(await call(() => automation().runs.get({ query }), 'runs.fetchListFailed'))
  }

  /** Stops a live run (or a schedule before it fires); answers the cancelled run. */
  async function cancelRun(id: string) {
    const body = await call(() => automation().runs[pathSegment(id)].cancel.post({}), 'runs.cancelFailed')
    return requireValue(normalizeRun(body), message('runs.cancelFailed'))
  }

  async function getRpaCapabilities() {
    const body = await call(() => automation().capabilities.get(), 'capabilities.fetchFailed')
    return requireValue(readCapabilityAudit(body), message('capabilities.fetchFailed'))
  }

  // Keyed loads for pages: called from a page's setup, they share their data by key and reload with their sources.
  function fetchRuns(filters: MaybeRefOrGetter<RunFilters>) {
    return keyedLoad(LOADER_KEYS.automationRunsList, () => getRuns(toValue(filters)), {
      watch: [() => toValue(filters).type, () => toValue(filters).status],
    })
  }
  const fetchRun = (id: MaybeRefOrGetter<string>) =>
    keyedLoad(() => LOADER_KEYS.automationRun(toValue(id)), () => getRun(toValue(id)))
  const fetchRpaCapabilities = () => keyedLoad(LOADER_KEYS.automationRpaCapabilities, getRpaCapabilities)

  /**
   * Follows one run over its own socket: only valid events of that run reach the listener. The returned function
   * unsubscribes and closes the socket.
   */
  function subscribeToRun(runId: string, listener: (event: RunEvent) => void): () => void {
    const id = runId.trim()
    return watchRun({
      runId: id,
      onEvent: (event) => {
        if (event.runId.trim() === id) listener(event)
      },
    })
  }

  return {
    loading,
    triggerJobApply, scheduleJobApply, triggerEmailResponse, scheduleEmailResponse, triggerScrape, scheduleScrape,
    getVerifyContext, getRun, getRuns, cancelRun, getRpaCapabilities,
    fetchRuns, fetchRun, fetchRpaCapabilities,
    subscribeToRun,
  }
}

export type AutomationStore = ReturnType<typeof createAutomationStore>

export function useAutomationStore(): AutomationStore {
  const app = useNuxtApp()
  // The automation channel alone: binding all live channels would bring the chat and interview ones into every
  // automation page.
  const url = websocketUrl(WS_CHANNEL_PATHS.automation, useRuntimeConfig().public, window.location.href)
  return createAutomationStore({
    api: app.$api as ApiClient,
    loading: useState<boolean>(STATE_SLOTS.automationLoading, () => false),
    t: key => (app.$i18n as { t: (key: string) => string }).t(key),
    watchRun: options => watchRun({ ...options, url }),
    keyedLoad: ((key, fetcher, options) => useAsyncData(key, fetcher, { watch: options?.watch })) as KeyedLoad,
  })
}
