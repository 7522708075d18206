// The run history page's rules: the order of the rows, what each cell shows, and keeping the live rows current with one
// channel per live run.
import { computed, shallowRef } from 'vue'
import type { RunEvent } from '../../records/runs/runEvents'
import { isLiveStatus, type AutomationRun, type RunStatus, type RunType } from '../../records/runs/runRecord'
import { applyListEvent } from './runEventApply'

const STATUS_RANK: Record<RunStatus, number> = { running: 0, pending: 1, error: 2, cancelled: 3, success: 4 }

const createdTime = (run: AutomationRun) => {
  const time = Date.parse(run.createdAt)
  return Number.isNaN(time) ? 0 : time
}

/** Running first, then pending, failed, cancelled and successful runs; newest first within each; then by id. */
export function compareRuns(a: AutomationRun, b: AutomationRun): number {
  return STATUS_RANK[a.status] - STATUS_RANK[b.status]
    || createdTime(b) - createdTime(a)
    || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)
}

export const sortRuns = (runs: readonly AutomationRun[]) => [...runs].sort(compareRuns)

/** "N%" rounded and clamped to 0–100, or undefined when the run has no percentage. */
export function progressCell(progress: number | null): string | undefined {
  if (progress === null || !Number.isFinite(progress)) return undefined
  return `${Math.min(100, Math.max(0, Math.round(progress)))}%`
}

/** What the run worked on: its job, the host of the job page, the scrape target, or how many postings it read. */
export function jobLabel(run: AutomationRun): string | undefined {
  if (run.jobId !== null && run.jobId.trim() !== '') return run.jobId
  if (run.input) {
    const { jobUrl, target } = run.input
    if (typeof jobUrl === 'string' && jobUrl.trim() !== '') {
      try {
        return new URL(jobUrl).hostname || jobUrl
      }
      catch {
        return jobUrl
      }
    }
    if (typeof target === 'string' && target.trim() !== '') return target
  }
  const scraped = run.output?.scraped
  return typeof scraped === 'number' && Number.isFinite(scraped) ? String(scraped) : undefined
}

export interface RunFilterChoice {
  type: RunType | ''
  status: RunStatus | ''
}

/** The query of the list: each filter only when one value is chosen. */
export function runFilterQuery(choice: RunFilterChoice): { type?: RunType, status?: RunStatus } {
  return { ...(choice.type ? { type: choice.type } : {}), ...(choice.status ? { status: choice.status } : {}) }
}

/**
 * The live rows followed at once, first in display order. Scheduled runs can be many (hundreds waiting): one socket
 * each would exhaust the browser's connections; the rest show their loaded state until the list is loaded again.
 */
export const MAX_LIVE_CHANNELS = 20

export interface RunHistoryLiveDeps {
  subscribe: (runId: string, listener: (event: RunEvent) => void) => () => void
}

/**
 * The listed runs with their live updates applied, in display order. Every live run listed (up to
 * `MAX_LIVE_CHANNELS`) has one channel; a run that ends, or leaves the list, loses it. Updates are kept only for
 * listed runs.
 */
export function createRunHistoryLive(deps: RunHistoryLiveDeps) {
  const listed = shallowRef<AutomationRun[]>([])
  const updates = shallowRef(new Map<string, AutomationRun>())
  const channels = new Map<string, () => void>()
  let disposed = false

  const current = () => listed.value.map(run => updates.value.get(run.id) ?? run)
  const runs = computed(() => sortRuns(current()))

  function close(runId: string) {
    channels.get(runId)?.()
    channels.delete(runId)
  }

  function onEvent(runId: string, event: RunEvent) {
    if (disposed || !channels.has(runId)) return
    const latest = updates.value.get(runId) ?? listed.value.find(run => run.id === runId)
    if (!latest) return
    const next = applyListEvent(latest, event)
    updates.value = new Map(updates.value).set(runId, next)
    // A run that ended gives its channel up, and the next live row may take one.
    if (!isLiveStatus(next.status)) sync()
  }

  function sync() {
    if (disposed) return
    const shown = sortRuns(current())
    const live = new Set(shown.filter(run => isLiveStatus(run.status)).slice(0, MAX_LIVE_CHANNELS).map(run => run.id))
    for (const runId of [...channels.keys()]) if (!live.has(runId)) close(runId)
    for (const runId of live) {
      if (channels.has(runId)) continue
      // Registered before subscribing, so an event delivered at once finds its channel.
      channels.set(runId, () => {})
      const stop = deps.subscribe(runId, event => onEvent(runId, event))
      if (channels.has(runId)) channels.set(runId, stop)
      else stop()
    }
  }

  /**
   * A newly loaded list, and the channels follow it. A live update stays only when it is newer than the loaded record
   * (an event that arrived while the list was loading).
   */
  function setListed(next: readonly AutomationRun[]) {
    listed.value = [...next]
    const loaded = new Map(next.map(run => [run.id, run]))
    updates.value = new Map([...updates.value].filter(([id, updated]) => {
      const fresh = loaded.get(id)
      return fresh !== undefined && Date.parse(updated.updatedAt) > Date.parse(fresh.updatedAt)
    }))
    sync()
  }

  function dispose() {
    disposed = true
    for (const runId of [...channels.keys()]) close(runId)
  }

  return { runs, setListed, dispose, liveCount: () => channels.size }
}
