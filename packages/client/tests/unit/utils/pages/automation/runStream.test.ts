import { describe, expect, it } from 'vitest'
import { createRunStream } from '~/utils/pages/automation/runStream'
import type { RunEvent } from '~/utils/records/runs/runEvents'
import { normalizeRun, type AutomationRun } from '~/utils/records/runs/runRecord'

const RUN_ID = 'run-stream-1'
const at = (second: number) => `2026-03-01T10:00:${String(second).padStart(2, '0')}.000Z`

function run(extra: Record<string, unknown> = {}): AutomationRun {
  return normalizeRun({
    id: RUN_ID, type: 'job_apply', status: 'running', createdAt: at(0), updatedAt: at(1), progress: 0,
    currentStep: 0, totalSteps: 4, screenshots: ['001.png'], ...extra,
  })!
}

const progress = (sequence: number, status: string, extra: Record<string, unknown> = {}) =>
  ({ protocolVersion: '1.0', runId: RUN_ID, sequence, timestamp: at(10 + sequence), eventType: 'progress', action: 'step', status, ...extra }) as RunEvent
const result = (sequence: number, success: boolean, extra: Record<string, unknown> = {}) =>
  ({ protocolVersion: '1.0', runId: RUN_ID, sequence, timestamp: at(10 + sequence), eventType: 'result', result: { success, error: success ? null : 'Form rejected', screenshots: [], artifacts: [], steps: [{ action: 'open', status: 'ok' }, { action: 'submit', status: 'error' }], ...extra } }) as RunEvent
const failure = (sequence: number) =>
  ({ protocolVersion: '1.0', runId: RUN_ID, sequence, timestamp: at(10 + sequence), eventType: 'error', error: { code: 'AUTOMATION_TIMEOUT', message: 'Timed out' } }) as RunEvent

/** A stream over a scripted run and a channel whose listener the test drives. */
function harness(loaded: AutomationRun | Error | (() => Promise<AutomationRun>)) {
  const channel = { listener: undefined as ((event: RunEvent) => void) | undefined, subscriptions: [] as string[], closed: 0 }
  const stream = createRunStream({
    getRun: async () => {
      if (typeof loaded === 'function') return loaded()
      if (loaded instanceof Error) throw loaded
      return loaded
    },
    subscribe: (runId, listener) => {
      channel.subscriptions.push(runId)
      channel.listener = listener
      return () => { channel.closed++ }
    },
  })
  const emit = (...events: RunEvent[]) => events.forEach(event => channel.listener?.(event))
  return { stream, channel, emit }
}

const failWith = (message: string, fields: Record<string, unknown>) => Object.assign(new Error(message), fields)

describe('run stream: starting', () => {
  it.each([
    ['a running run', 'running', 'loading', true],
    ['a pending run', 'pending', 'loading', true],
    ['a successful run', 'success', 'success', false],
    ['a failed run', 'error', 'errorNonRetryable', false],
    // A cancelled run has ended: following it would only replay its last event.
    ['a cancelled run', 'cancelled', 'idle', false],
  ])('loads %s and follows it only while it can still change', async (_case, status, state, follows) => {
    const { stream, channel } = harness(run({ status }))
    await stream.start(` ${RUN_ID} `)
    expect(stream.state.value).toBe(state)
    expect(stream.isStreaming.value).toBe(follows)
    expect(channel.subscriptions).toEqual(follows ? [RUN_ID] : [])
  })

  it('reads an empty id as nothing to show', async () => {
    const { stream } = harness(run())
    await stream.start('  ')
    expect(stream.state.value).toBe('empty')
    expect(stream.run.value).toBeNull()
  })

  it.each([
    ['no status', new Error('Could not load this run.'), 'errorRetryable', undefined],
    ['401', failWith('Unauthorized', { status: 401 }), 'unauthorized', 401],
    ['404', failWith('Could not load this run.', { status: 404 }), 'errorNonRetryable', 404],
    ['429 as statusCode', failWith('Slow down', { statusCode: 429 }), 'errorRetryable', 429],
    ['502', failWith('Upstream', { status: 502 }), 'errorRetryable', 502],
  ])('classifies a failure with %s', async (_case, error, state, status) => {
    const { stream } = harness(error)
    await stream.start(RUN_ID)
    expect(stream.state.value).toBe(state)
    expect(stream.streamError.value).toEqual(status === undefined ? { message: error.message } : { message: error.message, status })
  })

  it('falls back to its failure text when the error has none', async () => {
    const { stream } = harness(new Error(' '))
    await stream.start(RUN_ID)
    expect(stream.streamError.value?.message).toBe('Failed to start live stream for this run.')
  })

  it('drops the answer of a start that a newer start or a cancel overtook', async () => {
    let release: (value: AutomationRun) => void = () => {}
    const { stream, channel } = harness(() => new Promise(resolve => (release = resolve)))
    const first = stream.start(RUN_ID)
    stream.cancel()
    release(run())
    await first
    expect(stream.run.value).toBeNull()
    expect(stream.state.value).toBe('idle')
    expect(channel.subscriptions).toEqual([])
  })
})

describe('run stream: live events', () => {
  it('follows progress to the result, ignoring repeats and other runs', async () => {
    const { stream, channel, emit } = harness(run())
    await stream.start(RUN_ID)
    emit(progress(1, 'running', { step: 1, totalSteps: 3 }))
    expect(stream.run.value).toMatchObject({ progress: 33, currentStep: 1, totalSteps: 3, updatedAt: at(11) })
    emit(progress(1, 'running', { step: 3 }), { ...progress(2, 'running', { step: 3 }), runId: 'run-other-9' } as RunEvent)
    expect(stream.run.value?.progress).toBe(33)
    // A step that went well is not the end of the run.
    emit(progress(2, 'success', { step: 2 }))
    expect(stream.run.value).toMatchObject({ status: 'running', progress: 67 })
    expect(stream.state.value).toBe('loading')
    emit(result(3, true))
    expect(stream.run.value).toMatchObject({
      status: 'success', error: null, progress: 100, currentStep: 2, totalSteps: 2, completedAt: at(13),
      screenshots: ['001.png'],
    })
    expect(stream.state.value).toBe('success')
    expect(stream.isStreaming.value).toBe(false)
    expect(channel.closed).toBe(1)
    expect(stream.events.value.map(e => e.sequence)).toEqual([1, 2, 3])
  })

  it('keeps a started run running when a late pending arrives, and takes the result\'s screenshots', async () => {
    const { stream, emit } = harness(run())
    await stream.start(RUN_ID)
    emit(progress(0, 'pending'))
    expect(stream.run.value?.status).toBe('running')
    emit(result(1, false, { screenshots: ['002.png'] }))
    expect(stream.run.value).toMatchObject({ status: 'error', error: 'Form rejected', screenshots: ['002.png'] })
    expect(stream.state.value).toBe('errorNonRetryable')
  })

  it.each([
    ['a runner error', failure(1), 'error', 'errorNonRetryable'],
    ['a progress error', progress(1, 'error'), 'error', 'errorNonRetryable'],
    ['a cancellation', progress(1, 'cancelled'), 'cancelled', 'idle'],
  ])('stops following after %s', async (_case, event, status, state) => {
    const { stream, channel, emit } = harness(run())
    await stream.start(RUN_ID)
    emit(event)
    expect(stream.run.value?.status).toBe(status)
    expect(stream.state.value).toBe(state)
    expect(stream.isStreaming.value).toBe(false)
    expect(channel.closed).toBe(1)
  })

  it('ignores events after a cancel, and a cancel turns loading into idle', async () => {
    const { stream, emit } = harness(run())
    await stream.start(RUN_ID)
    const listener = emit
    stream.cancel()
    listener(progress(1, 'running', { step: 4 }))
    expect(stream.state.value).toBe('idle')
    expect(stream.events.value).toEqual([])
    expect(stream.run.value?.progress).toBe(0)
  })

  it('retries the active run from the start', async () => {
    let attempts = 0
    const { stream } = harness(async () => {
      attempts++
      if (attempts === 1) throw new Error('offline')
      return run()
    })
    await stream.start(RUN_ID)
    expect(stream.state.value).toBe('errorRetryable')
    await stream.retry()
    expect(stream.state.value).toBe('loading')
    expect(stream.streamError.value).toBeNull()
  })
})
