// The autosave state machine behind a text editor that must never lose typing.
//
//   idle ──edit──▶ pending ──1200 ms, form differs──▶ saving ──ok──▶ saved
//                    ▲                                  │
//                    │ edit                             ├─unreachable, 5xx, 408, 429──▶ retrying ──1, 2, 4, 8, 16, then 30 s──▶ saving
//                    └──────────────────────────────────┴─other refusal or failed check──▶ blocked (until an edit or a manual save)
//
// At most one save is in flight; a save asked for meanwhile becomes one follow-up with the newest form. Timers are
// injected so tests run without waiting.

import { computed, readonly, ref } from 'vue'

export type AutosaveState = 'idle' | 'pending' | 'saving' | 'saved' | 'retrying' | 'blocked'

/** How one save ended: stored, worth retrying, or refused until something changes. */
export type SaveOutcome = 'saved' | 'retry' | 'blocked'

export interface AutosaveTimers {
  setTimeout: (callback: () => void, ms: number) => unknown
  clearTimeout: (handle: unknown) => void
}

export interface AutosaveOptions {
  /** Saves the current form once. */
  save: () => Promise<SaveOutcome>
  /** Whether the form differs from what was last stored. */
  isDirty: () => boolean
  timers: AutosaveTimers
  /** Called on the first failure of a run of failed saves (a run ends with a stored save or a block). */
  onFirstFailure?: () => void
  debounceMs?: number
}

export const AUTOSAVE_DEBOUNCE_MS = 1200
export const RETRY_DELAYS_MS = [1000, 2000, 4000, 8000, 16000] as const
export const RETRY_STEADY_MS = 30000

/** The wait before the given retry (1 for the first). */
export function retryDelay(attempt: number): number {
  return RETRY_DELAYS_MS[attempt - 1] ?? RETRY_STEADY_MS
}

/** What a failed save's status means: 0 (never reached the stack), 5xx, 408 and 429 are worth retrying. */
export function failureOutcome(status: number): SaveOutcome {
  return status === 0 || status >= 500 || status === 408 || status === 429 ? 'retry' : 'blocked'
}

export function createAutosave(options: AutosaveOptions) {
  const { timers } = options
  const debounceMs = options.debounceMs ?? AUTOSAVE_DEBOUNCE_MS
  const state = ref<AutosaveState>('idle')
  const retryInSeconds = ref(0)
  let debounceTimer: unknown
  let retryTimer: unknown
  let countdownTimer: unknown
  let inFlight: Promise<SaveOutcome> | null = null
  let followUp = false
  let failures = 0
  let disposed = false

  const clear = (handle: unknown) => { if (handle !== undefined) timers.clearTimeout(handle) }

  function cancelRetry() {
    clear(retryTimer)
    clear(countdownTimer)
    retryTimer = countdownTimer = undefined
    retryInSeconds.value = 0
  }

  function cancelDebounce() {
    clear(debounceTimer)
    debounceTimer = undefined
  }

  function tickCountdown() {
    countdownTimer = timers.setTimeout(() => {
      retryInSeconds.value = Math.max(0, retryInSeconds.value - 1)
      if (retryInSeconds.value > 0) tickCountdown()
    }, 1000)
  }

  function scheduleRetry() {
    cancelRetry()
    const delay = retryDelay(failures)
    state.value = 'retrying'
    retryInSeconds.value = Math.ceil(delay / 1000)
    tickCountdown()
    retryTimer = timers.setTimeout(() => {
      retryTimer = undefined
      void save()
    }, delay)
  }

  function settle(outcome: SaveOutcome) {
    if (disposed) return
    if (outcome === 'saved') {
      failures = 0
      if (followUp && options.isDirty()) {
        followUp = false
        void save()
        return
      }
      followUp = false
      state.value = debounceTimer !== undefined ? 'pending' : 'saved'
      return
    }
    followUp = false
    if (outcome === 'blocked') {
      failures = 0
      cancelDebounce()
      state.value = 'blocked'
      return
    }
    failures += 1
    if (failures === 1) options.onFirstFailure?.()
    // A newer edit is waiting on its debounce; it saves the newest form then.
    if (debounceTimer !== undefined) state.value = 'pending'
    else scheduleRetry()
  }

  /** Saves now, or folds into the one follow-up of the save in flight; resolves when the form's save has ended. */
  function save(): Promise<SaveOutcome> {
    if (inFlight) {
      followUp = true
      return inFlight.then(() => waitIdle())
    }
    cancelRetry()
    if (!options.isDirty()) {
      if (state.value !== 'idle') state.value = 'saved'
      return Promise.resolve('saved')
    }
    state.value = 'saving'
    const run = options.save().catch((): SaveOutcome => 'retry')
    inFlight = run
    return run.then((outcome) => {
      inFlight = null
      settle(outcome)
      return inFlight ?? outcome
    })
  }

  /** Resolves once no save is in flight (a follow-up included) with the last outcome known. */
  async function waitIdle(): Promise<SaveOutcome> {
    let outcome: SaveOutcome = 'saved'
    while (inFlight) outcome = await inFlight
    return outcome
  }

  /** A user edit: restarts the wait; a retry waits for it instead, a block ends. */
  function edited() {
    if (disposed) return
    cancelDebounce()
    cancelRetry()
    if (!inFlight) state.value = 'pending'
    debounceTimer = timers.setTimeout(() => {
      debounceTimer = undefined
      if (options.isDirty()) void save()
      else if (!inFlight) state.value = state.value === 'pending' ? 'saved' : state.value
    }, debounceMs)
  }

  /** "Save" or "Retry now": at once, also when blocked. */
  function saveNow(): Promise<SaveOutcome> {
    cancelDebounce()
    return save()
  }

  /**
   * Before export, navigation or closing: cancels the wait, lets a save in flight finish, saves once more if the
   * form still differs, and resolves to whether what is stored now equals the form.
   */
  async function flush(): Promise<boolean> {
    cancelDebounce()
    await waitIdle()
    if (options.isDirty()) {
      cancelRetry()
      await save()
      await waitIdle()
    }
    return !options.isDirty()
  }

  /** The page is gone: no timer fires after this. */
  function dispose() {
    disposed = true
    cancelDebounce()
    cancelRetry()
  }

  return {
    state: readonly(state),
    retryInSeconds: readonly(retryInSeconds),
    saving: computed(() => state.value === 'saving'),
    /** A save is in flight or waiting to run. */
    busy: () => inFlight !== null || debounceTimer !== undefined || retryTimer !== undefined,
    edited, saveNow, flush, dispose,
  }
}

export type Autosave = ReturnType<typeof createAutosave>
