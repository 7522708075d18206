// The run stream: loads one run and follows its live events until the run ends. Loading and the live channel are
// passed in; a request token makes every answer and event of an earlier start (or of a cancelled stream) harmless.
import { ref, shallowRef } from 'vue'
import type { RunEvent } from '../../records/runs/runEvents'
import type { AutomationRun, RunStatus } from '../../records/runs/runRecord'
import { applyStreamEvent } from './runEventApply'

export type RunStreamState =
  | 'idle' | 'empty' | 'loading' | 'success' | 'errorRetryable' | 'errorNonRetryable' | 'unauthorized'

export interface StreamError {
  message: string
  status?: number
}

export interface RunStreamDeps {
  getRun: (id: string) => Promise<AutomationRun>
  subscribe: (runId: string, listener: (event: RunEvent) => void) => () => void
  fallbackMessage?: string
}

export const DEFAULT_STREAM_FAILURE = 'Failed to start live stream for this run.'
/** The events kept for the timeline; a run that sends more keeps its newest. */
export const MAX_STREAM_EVENTS = 500

// A run in one of these states has ended: there is nothing more to follow. A cancelled run ends with its
// `cancelled` progress event, and a replay of that event must not set a loaded cancelled run following again.
const FINISHED: readonly RunStatus[] = ['success', 'error', 'cancelled']

function stateOfStatus(status: RunStatus): RunStreamState {
  if (status === 'success') return 'success'
  if (status === 'error') return 'errorNonRetryable'
  if (status === 'pending' || status === 'running') return 'loading'
  return 'idle'
}

function statusOfFailure(reason: unknown): number | undefined {
  const failure = reason as { status?: unknown, statusCode?: unknown } | null
  if (typeof failure?.status === 'number') return failure.status
  if (typeof failure?.statusCode === 'number') return failure.statusCode
  return undefined
}

function stateOfFailure(status: number | undefined): RunStreamState {
  if (status === 401) return 'unauthorized'
  if (status === undefined || status === 429 || status >= 500) return 'errorRetryable'
  return 'errorNonRetryable'
}

export function createRunStream(deps: RunStreamDeps) {
  const fallbackMessage = deps.fallbackMessage ?? DEFAULT_STREAM_FAILURE
  const state = ref<RunStreamState>('idle')
  const run = shallowRef<AutomationRun | null>(null)
  const events = shallowRef<RunEvent[]>([])
  const streamError = shallowRef<StreamError | null>(null)
  const isStreaming = ref(false)
  let activeId = ''
  let token = 0
  let lastSequence = new Map<string, number>()
  let unsubscribe: (() => void) | undefined

  function stopFollowing() {
    unsubscribe?.()
    unsubscribe = undefined
    isStreaming.value = false
  }

  function accept(requestToken: number, event: RunEvent) {
    const runId = event.runId.trim()
    if (requestToken !== token || runId !== activeId) return
    const last = lastSequence.get(runId)
    if (last !== undefined && event.sequence <= last) return
    lastSequence.set(runId, event.sequence)
    events.value = [...events.value, event].slice(-MAX_STREAM_EVENTS)
    const current = run.value
    if (!current || current.id !== runId) return
    const next = applyStreamEvent(current, event)
    run.value = next
    if (event.eventType === 'progress') {
      state.value = next.status === 'error' ? 'errorNonRetryable' : next.status === 'cancelled' ? 'idle' : 'loading'
    }
    else {
      state.value = stateOfStatus(next.status)
    }
    if (FINISHED.includes(next.status)) stopFollowing()
  }

  async function start(id: string) {
    const runId = id.trim()
    const requestToken = ++token
    stopFollowing()
    events.value = []
    lastSequence = new Map()
    streamError.value = null
    activeId = runId
    if (runId === '') {
      run.value = null
      state.value = 'empty'
      return
    }
    state.value = 'loading'
    let loaded: AutomationRun
    try {
      loaded = await deps.getRun(runId)
    }
    catch (reason) {
      if (requestToken !== token) return
      const status = statusOfFailure(reason)
      const message = reason instanceof Error && reason.message.trim() !== '' ? reason.message : fallbackMessage
      run.value = null
      streamError.value = status === undefined ? { message } : { message, status }
      state.value = stateOfFailure(status)
      return
    }
    if (requestToken !== token) return
    run.value = loaded
    state.value = stateOfStatus(loaded.status)
    if (FINISHED.includes(loaded.status)) return
    isStreaming.value = true
    const stop = deps.subscribe(runId, event => accept(requestToken, event))
    // A channel that delivered the run's end at once (or a start that was superseded meanwhile) is closed again.
    if (requestToken !== token || !isStreaming.value) stop()
    else unsubscribe = stop
  }

  const retry = () => start(activeId)

  function cancel() {
    token++
    stopFollowing()
    if (state.value === 'loading') state.value = 'idle'
  }

  return { state, run, events, streamError, isStreaming, start, retry, cancel }
}

export type RunStream = ReturnType<typeof createRunStream>
