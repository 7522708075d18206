// The detail page's session with its real autosave on a fake clock: what is kept when typing meets a save's
// read-back, a route leave, a window close, Regenerate and Export.
import { describe, expect, it } from 'vitest'
import { createAutosave } from '~/utils/editor/autosave'
import { createLetterEditorSession, type LetterEditorDeps } from '~/utils/pages/coverLetters/letterEditorSession'
import type { CoverLetter, GenerationResult } from '~/utils/records/coverLetters/coverLetterRecord'
import { CoverLetterRequestError } from '~/stores/coverLetters'
import { deferred, fakeClock } from '../../editor/fakeClock'

const stored = (content: Record<string, string>): CoverLetter =>
  ({ id: 'l1', company: 'Nimbus', position: 'Engineer', template: 'gaming', content })

/** A stack in memory behind the session's calls; each PUT can be held or failed by the test. */
function harness(overrides: Partial<LetterEditorDeps> = {}) {
  const clock = fakeClock()
  let letter = stored({ introduction: 'Dear team,', body: 'I make tools.' })
  const puts: Array<Record<string, unknown>> = []
  const hold: Array<ReturnType<typeof deferred<void>>> = []
  const failures: number[] = []
  const toasts: string[] = []
  const exported: string[] = []
  let holdNext = false
  const deps: LetterEditorDeps = {
    getCoverLetter: async () => structuredClone(letter),
    updateCoverLetter: async (_id, body) => {
      puts.push(body)
      if (holdNext) {
        holdNext = false
        const gate = deferred<void>()
        hold.push(gate)
        await gate.promise
      }
      const status = failures.shift()
      if (status !== undefined) throw new CoverLetterRequestError('t(apiErrors.coverLetters.saveFailed)', status)
      letter = { ...letter, ...(body as Partial<CoverLetter>) }
      return structuredClone(letter)
    },
    generateCoverLetter: async () => ({ message: '', content: { body: 'Fresh draft.' } }),
    exportDocument: async (_id, format) => { exported.push(format) },
    createAutosave: options => createAutosave({ ...options, timers: clock.timers }),
    confirmDiscard: async () => false,
    t: (key, values) => (values ? `t(${key}, ${JSON.stringify(values)})` : `t(${key})`),
    toastSuccess: message => toasts.push(`ok: ${message}`),
    toastError: message => toasts.push(`error: ${message}`),
    reportFailure: error => toasts.push(`reported: ${(error as Error).message}`),
    ...overrides,
  }
  const session = createLetterEditorSession('l1', deps)
  const type = (contentText: string) => {
    session.form.value = { ...session.form.value, contentText }
    session.edited()
  }
  return {
    clock, session, puts, hold, failures, toasts, exported, type,
    holdNextSave: () => { holdNext = true },
    stored: () => letter,
  }
}

describe('loading', () => {
  it('fills the form from the stored letter and shows it as saved', async () => {
    const { session } = harness()
    expect(session.loaded.value).toBe(false)
    await session.load()
    expect(session.form.value).toEqual({ company: 'Nimbus', position: 'Engineer', template: 'gaming', contentText: 'Dear team,\n\nI make tools.' })
    expect(session.dirty.value).toBe(false)
    expect(session.loaded.value).toBe(true)
  })

  it('a failed first fetch ends the loading with an empty form', async () => {
    const { session } = harness({ getCoverLetter: async () => { throw new Error('down') } })
    await session.load()
    expect(session.loaded.value).toBe(true)
    expect(session.form.value.contentText).toBe('')
  })
})

describe('saving', () => {
  it('text typed while a save is out survives its read-back and is saved next', async () => {
    const { clock, session, type, hold, puts, holdNextSave, stored } = harness()
    await session.load()
    holdNextSave()
    type('First draft.')
    await clock.advance(1200)
    type('First draft. And more.')
    hold[0]!.resolve()
    await clock.settle()
    expect(session.form.value.contentText).toBe('First draft. And more.')
    expect(session.dirty.value).toBe(true)
    await clock.advance(1200)
    expect(puts.map(body => body.content)).toEqual([{ body: 'First draft.' }, { body: 'First draft. And more.' }])
    expect(stored().content).toEqual({ body: 'First draft. And more.' })
    expect(session.dirty.value).toBe(false)
  })

  it('keeps the typed text (and the caret) when the letter was stored as sent, and shows it as saved', async () => {
    const { clock, session, type, stored } = harness()
    await session.load()
    type('A\n\n\n\nB ')
    await clock.advance(1200)
    expect(stored().content).toEqual({ introduction: 'A', body: 'B' })
    expect(session.form.value.contentText).toBe('A\n\n\n\nB ')
    expect(session.dirty.value).toBe(false)
    expect(session.autosave.state.value).toBe('saved')
  })

  it('applies a read-back that differs from what was sent when nothing was typed meanwhile', async () => {
    let reads = 0
    const { clock, session, type } = harness({
      getCoverLetter: async () => (reads++ === 0 ? stored({ body: 'Loaded' }) : stored({ body: 'Changed elsewhere' })),
    })
    await session.load()
    type('Mine')
    await clock.advance(1200)
    expect(session.form.value.contentText).toBe('Changed elsewhere')
    expect(session.dirty.value).toBe(false)
  })

  it('a company of one character sends nothing and says why; the text stays', async () => {
    const { clock, session, type, puts, toasts } = harness()
    await session.load()
    session.form.value = { ...session.form.value, company: 'N' }
    type('Kept text')
    await clock.advance(1200)
    expect(puts).toEqual([])
    expect(toasts).toEqual(['error: t(coverLetterDetailPage.toasts.companyTooShort, {"count":2})'])
    expect(session.autosave.state.value).toBe('blocked')
    expect(session.form.value.contentText).toBe('Kept text')
  })

  it('a 5xx answer retries with one toast; a 422 blocks with its message', async () => {
    const { clock, session, type, failures, toasts, puts } = harness()
    await session.load()
    failures.push(503, 500)
    type('Offline typing')
    await clock.advance(1200)
    await clock.advance(1000)
    expect(session.autosave.state.value).toBe('retrying')
    await clock.advance(2000)
    expect(puts.length).toBe(3)
    expect(session.dirty.value).toBe(false)
    expect(toasts).toEqual(['error: t(apiErrors.coverLetters.saveFailed)'])

    failures.push(422)
    type('Refused')
    await clock.advance(1200)
    await clock.advance(60_000)
    expect(puts.length).toBe(4)
    expect(session.autosave.state.value).toBe('blocked')
  })

  it('only the Save button confirms with a toast', async () => {
    const { clock, session, type, toasts } = harness()
    await session.load()
    type('Autosaved')
    await clock.advance(1200)
    expect(toasts).toEqual([])
    session.form.value = { ...session.form.value, position: 'Lead Engineer' }
    await session.save()
    expect(toasts).toEqual(['ok: t(coverLetterDetailPage.toasts.saved)'])
  })
})

describe('leaving and closing', () => {
  it('a route leave stores pending typing and the details card, then lets the page go', async () => {
    const { clock, session, type, stored } = harness()
    await session.load()
    type('Typed just now')
    session.form.value = { ...session.form.value, template: 'technical' }
    await clock.advance(200)
    expect(await session.mayLeave()).toBe(true)
    expect(stored()).toMatchObject({ template: 'technical', content: { body: 'Typed just now' } })
  })

  it('asks "Unsaved changes" when the save fails, and follows the answer', async () => {
    for (const leave of [true, false]) {
      let asked = 0
      const { session, type, failures } = harness({ confirmDiscard: async () => { asked += 1; return leave } })
      await session.load()
      failures.push(0)
      type('Cannot reach the stack')
      expect(await session.mayLeave()).toBe(leave)
      expect(asked).toBe(1)
    }
  })

  it('beforeunload objects while a change is unsaved and starts storing it once however often it is asked', async () => {
    const { clock, session, type, stored, puts } = harness()
    await session.load()
    expect(session.objectsToUnload()).toBe(false)
    type('Closing the window')
    expect(session.objectsToUnload()).toBe(true)
    expect(session.objectsToUnload()).toBe(true)
    await clock.settle()
    expect(puts.length).toBe(1)
    expect(stored().content).toEqual({ body: 'Closing the window' })
    expect(session.objectsToUnload()).toBe(false)
  })
})

describe('regenerate', () => {
  it('stores typing first, is read-only while out, and replaces the text only with a complete result', async () => {
    const answer = deferred<GenerationResult | undefined>()
    const { session, type, stored, toasts } = harness({ generateCoverLetter: () => answer.promise })
    await session.load()
    type('My own words')
    session.showRegenerateDialog.value = true
    const run = session.regenerate()
    expect(session.regenerating.value).toBe(true)
    await new Promise(resolve => setTimeout(resolve, 0))
    expect(stored().content).toEqual({ body: 'My own words' })
    expect(session.form.value.contentText).toBe('My own words')
    answer.resolve({ message: '', content: { introduction: 'New opening', body: 'New body' } })
    await run
    expect(session.regenerating.value).toBe(false)
    expect(session.form.value.contentText).toBe('New opening\n\nNew body')
    expect(session.showRegenerateDialog.value).toBe(false)
    expect(toasts).toEqual(['ok: t(coverLetterDetailPage.toasts.regenerated)'])
  })

  it.each([
    ['an empty result', async () => ({ message: '', coverLetter: undefined }), 'error: t(coverLetterDetailPage.toasts.noContent)', false],
    ['a failed request', async () => { throw new Error('provider down') }, 'reported: provider down', true],
  ])('%s leaves the text untouched', async (_name, generate, toast, dialogOpen) => {
    const { session, toasts } = harness({ generateCoverLetter: generate as LetterEditorDeps['generateCoverLetter'] })
    await session.load()
    session.showRegenerateDialog.value = true
    await session.regenerate()
    expect(session.form.value.contentText).toBe('Dear team,\n\nI make tools.')
    expect(toasts).toEqual([toast])
    expect(session.showRegenerateDialog.value).toBe(dialogOpen)
  })
})

describe('export', () => {
  it('saves unsaved changes first, then exports with the form template', async () => {
    const { session, type, stored, exported, toasts } = harness()
    await session.load()
    type('To be exported')
    await session.exportAs('docx')
    expect(stored().content).toEqual({ body: 'To be exported' })
    expect(exported).toEqual(['docx'])
    expect(toasts).toEqual(['ok: t(coverLetterDetailPage.toasts.exported)'])
  })

  it('with a one-character company shows the company message and exports nothing', async () => {
    const { session, exported, toasts } = harness()
    await session.load()
    session.form.value = { ...session.form.value, company: 'N' }
    await session.exportAs('pdf')
    expect(exported).toEqual([])
    expect(toasts).toEqual(['error: t(coverLetterDetailPage.toasts.companyTooShort, {"count":2})'])
  })

  it('a failed download keeps the page and shows its message', async () => {
    const { session, toasts } = harness({ exportDocument: async () => { throw new Error('Request failed with status 500') } })
    await session.load()
    await session.exportAs('pdf')
    expect(toasts).toEqual(['error: Request failed with status 500'])
  })
})
