// A clock for timer-driven code under test: timers run only when the test advances time.
import type { AutosaveTimers } from '~/utils/editor/autosave'

export function fakeClock() {
  let now = 0
  let nextId = 1
  const timers = new Map<number, { at: number, run: () => void }>()
  const flushMicrotasks = async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve()
  }
  const api: AutosaveTimers = {
    setTimeout: (run, ms) => {
      const id = nextId++
      timers.set(id, { at: now + ms, run })
      return id
    },
    clearTimeout: id => timers.delete(id as number),
  }
  /** Moves time on by `ms`, running each due timer in order and letting promises settle between them. */
  async function advance(ms: number) {
    const end = now + ms
    for (;;) {
      await flushMicrotasks()
      const due = [...timers.entries()].filter(([, timer]) => timer.at <= end).sort((a, b) => a[1].at - b[1].at)[0]
      if (!due) break
      timers.delete(due[0])
      now = due[1].at
      due[1].run()
    }
    now = end
    await flushMicrotasks()
  }
  return { timers: api, advance, settle: flushMicrotasks, pending: () => timers.size }
}

/** A promise the test resolves later. */
export function deferred<T>() {
  let resolve!: (value: T) => void
  let reject!: (reason: unknown) => void
  const promise = new Promise<T>((yes, no) => { resolve = yes; reject = no })
  return { promise, resolve, reject }
}
