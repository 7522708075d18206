// Project moves, one request at a time. Each move is applied to the page at once and computed from the order that
// already holds the earlier moves; the requests follow in order, so a second move never overwrites the first.

export type MoveOutcome<T> =
  | { status: 'stored', result: T }
  | { status: 'failed', error: Error }
  /** Queued behind a move that failed: the page already shows the stored order again. */
  | { status: 'dropped' }

export interface MoveQueueDeps<T> {
  /** Sends one reorder; resolves to the stored answer. */
  send: (orderedIds: string[]) => Promise<T>
  /** Writes the answer of the last move of a run (an earlier answer lacks the later moves). */
  apply: (result: T) => void
  /** Reads the stored order back after a failure. */
  refetch: () => Promise<unknown>
}

export function createMoveQueue<T>(deps: MoveQueueDeps<T>) {
  let tail: Promise<unknown> = Promise.resolve()
  let unfinished = 0
  // Set when a move of the current run failed: the moves queued behind it were computed from an order that was
  // not stored, so they are dropped; cleared when the run is over.
  let runFailed = false

  async function run(orderedIds: string[]): Promise<MoveOutcome<T>> {
    try {
      if (runFailed) return { status: 'dropped' }
      const result = await deps.send(orderedIds)
      if (unfinished === 1) deps.apply(result)
      return { status: 'stored', result }
    }
    catch (reason) {
      runFailed = true
      await deps.refetch().catch(() => undefined)
      return { status: 'failed', error: reason instanceof Error ? reason : new Error(String(reason)) }
    }
    finally {
      unfinished -= 1
      if (unfinished === 0) runFailed = false
    }
  }

  /** Queues the reorder of a move already shown; resolves once it is stored, has failed or was dropped. */
  function enqueue(orderedIds: string[]): Promise<MoveOutcome<T>> {
    unfinished += 1
    const outcome = tail.then(() => run(orderedIds))
    tail = outcome
    return outcome
  }

  return { enqueue, busy: () => unfinished > 0 }
}
