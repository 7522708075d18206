// The autosave state machine, on a fake clock: debounce, one save in flight with a folded follow-up, back-off,
// blocking, and flush.
import { describe, expect, it } from 'vitest'
import { createAutosave, failureOutcome, retryDelay, type SaveOutcome } from '~/utils/editor/autosave'
import { deferred, fakeClock } from './fakeClock'

/** An editor whose text is "stored" when a save succeeds; each save's outcome is scripted or held. */
function harness(outcomes: Array<SaveOutcome | 'hold'> = []) {
  const clock = fakeClock()
  let text = ''
  let stored = ''
  const sent: string[] = []
  const held: Array<ReturnType<typeof deferred<SaveOutcome>>> = []
  let toasts = 0
  const autosave = createAutosave({
    timers: clock.timers,
    isDirty: () => text !== stored,
    onFirstFailure: () => { toasts += 1 },
    save: async () => {
      const snapshot = text
      sent.push(snapshot)
      const next = outcomes.shift() ?? 'saved'
      let outcome: SaveOutcome
      if (next === 'hold') {
        const gate = deferred<SaveOutcome>()
        held.push(gate)
        outcome = await gate.promise
      }
      else outcome = next
      if (outcome === 'saved') stored = snapshot
      return outcome
    },
  })
  const type = (value: string) => {
    text = value
    autosave.edited()
  }
  return { clock, autosave, type, sent, held, toasts: () => toasts, stored: () => stored }
}

describe('debounce', () => {
  it('saves once 1.2 s after the last edit; an edit within the wait restarts it', async () => {
    const { clock, autosave, type, sent } = harness()
    type('H')
    await clock.advance(1000)
    type('Hi')
    await clock.advance(1100)
    expect(sent).toEqual([])
    expect(autosave.state.value).toBe('pending')
    await clock.advance(100)
    expect(sent).toEqual(['Hi'])
    expect(autosave.state.value).toBe('saved')
  })

  it('does not save when the text came back to what is stored', async () => {
    const { clock, autosave, type, sent } = harness()
    type('x')
    type('')
    await clock.advance(2000)
    expect(sent).toEqual([])
    expect(autosave.state.value).toBe('saved')
  })
})

describe('one save in flight', () => {
  it('folds saves asked for meanwhile into one follow-up with the newest text', async () => {
    const { clock, autosave, type, sent, held, stored } = harness(['hold'])
    type('a')
    await clock.advance(1200)
    expect(autosave.state.value).toBe('saving')
    type('ab')
    const first = autosave.saveNow()
    type('abc')
    const second = autosave.saveNow()
    held[0]!.resolve('saved')
    await Promise.all([first, second])
    expect(sent).toEqual(['a', 'abc'])
    expect(stored()).toBe('abc')
    expect(autosave.state.value).toBe('saved')
  })
})

describe('retrying', () => {
  it('backs off 1, 2, 4, 8, 16 s, then every 30 s, toasting only the first failure', async () => {
    expect([1, 2, 3, 4, 5, 6, 9].map(retryDelay)).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000])
    const { clock, autosave, type, sent, toasts } = harness(['retry', 'retry', 'retry', 'retry', 'retry', 'retry', 'retry'])
    type('draft')
    await clock.advance(1200)
    expect(autosave.state.value).toBe('retrying')
    expect(autosave.retryInSeconds.value).toBe(1)
    const at = [1000, 2000, 4000, 8000, 16000, 30000]
    for (const [index, wait] of at.entries()) {
      await clock.advance(wait - 1)
      expect(sent.length).toBe(index + 1)
      await clock.advance(1)
      expect(sent.length).toBe(index + 2)
    }
    expect(toasts()).toBe(1)
    expect(autosave.state.value).toBe('retrying')
  })

  it('counts the wait down in whole seconds and "Retry now" saves at once', async () => {
    const { clock, autosave, type, sent } = harness(['retry', 'retry', 'retry'])
    type('draft')
    await clock.advance(1200)
    await clock.advance(1000)
    expect(autosave.retryInSeconds.value).toBe(2)
    await clock.advance(1000)
    expect(autosave.retryInSeconds.value).toBe(1)
    await autosave.saveNow()
    expect(sent.length).toBe(3)
    expect(autosave.state.value).toBe('retrying')
    expect(autosave.retryInSeconds.value).toBe(4)
  })

  it('a new edit during a retry restarts the debounce instead, and success ends the run', async () => {
    const { clock, autosave, type, sent, toasts } = harness(['retry', 'saved', 'retry'])
    type('one')
    await clock.advance(1200)
    await clock.advance(500)
    type('one two')
    expect(autosave.state.value).toBe('pending')
    await clock.advance(1000)
    expect(sent).toEqual(['one'])
    await clock.advance(200)
    expect(sent).toEqual(['one', 'one two'])
    expect(autosave.state.value).toBe('saved')
    type('one two three')
    await clock.advance(1200)
    expect(toasts()).toBe(2)
  })

  it('a save that throws is retried, not lost', async () => {
    const clock = fakeClock()
    let calls = 0
    const autosave = createAutosave({ timers: clock.timers, isDirty: () => calls < 2, save: async () => { calls += 1; throw new Error('x') } })
    autosave.edited()
    await clock.advance(1200)
    expect(autosave.state.value).toBe('retrying')
    await clock.advance(1000)
    expect(calls).toBe(2)
  })
})

describe('blocked', () => {
  it('stops after a refusal until the next edit, without retrying', async () => {
    const { clock, autosave, type, sent } = harness(['blocked', 'saved'])
    type('x')
    await clock.advance(1200)
    expect(autosave.state.value).toBe('blocked')
    await clock.advance(120_000)
    expect(sent.length).toBe(1)
    type('xy')
    expect(autosave.state.value).toBe('pending')
    await clock.advance(1200)
    expect(sent).toEqual(['x', 'xy'])
    expect(autosave.state.value).toBe('saved')
  })

  it.each([
    [0, 'retry'], [500, 'retry'], [502, 'retry'], [503, 'retry'], [408, 'retry'], [429, 'retry'],
    [400, 'blocked'], [404, 'blocked'], [409, 'blocked'], [413, 'blocked'], [422, 'blocked'],
  ] as const)('status %i means %s', (status, outcome) => {
    expect(failureOutcome(status)).toBe(outcome)
  })
})

describe('flush', () => {
  it('cancels the wait and saves at once; resolves true when stored', async () => {
    const { clock, autosave, type, sent } = harness()
    type('typed')
    await clock.advance(300)
    expect(await autosave.flush()).toBe(true)
    expect(sent).toEqual(['typed'])
    await clock.advance(5000)
    expect(sent).toEqual(['typed'])
  })

  it('waits for the save in flight, then saves the newer text once more', async () => {
    const { clock, autosave, type, sent, held } = harness(['hold', 'saved'])
    type('a')
    await clock.advance(1200)
    type('ab')
    const flushed = autosave.flush()
    await clock.settle()
    expect(sent).toEqual(['a'])
    held[0]!.resolve('saved')
    expect(await flushed).toBe(true)
    expect(sent).toEqual(['a', 'ab'])
  })

  it('resolves false when the save fails or is refused', async () => {
    for (const outcome of ['retry', 'blocked'] as const) {
      const { autosave, type } = harness([outcome])
      type('lost?')
      expect(await autosave.flush()).toBe(false)
    }
  })

  it('no timer fires after dispose', async () => {
    const { clock, autosave, type, sent } = harness()
    type('x')
    autosave.dispose()
    await clock.advance(5000)
    expect(sent).toEqual([])
    expect(clock.pending()).toBe(0)
  })
})
