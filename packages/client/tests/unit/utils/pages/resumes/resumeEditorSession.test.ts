import { describe, expect, it } from 'vitest'
import type { AtsCheck } from '~/utils/records/resumes/resumeAnswers'
import { readResume, type Resume } from '~/utils/records/resumes/resumeRecord'
import { createResumeEditorSession, type ResumeEditorDeps } from '~/utils/pages/resumes/resumeEditorSession'

const summary = 'Gameplay engineer with eight years of shipping console and PC titles.'
const stored = readResume({
  id: 'r1', name: 'Gameplay', template: 'classic', summary,
  personalInfo: { name: 'Ada', email: 'ada@example.org' },
  experience: [{ title: 'Engineer', company: 'Forge', startDate: '2020-01', description: 'Built the combat systems.' }],
})!
const other = readResume({ id: 'r2', name: 'Tools', personalInfo: { name: 'Bea', email: 'bea@example.org' }, summary })!

type Log = { calls: string[], errors: string[], successes: string[] }

function session(overrides: Partial<ResumeEditorDeps> = {}) {
  const log: Log = { calls: [], errors: [], successes: [] }
  const byId: Record<string, Resume> = { r1: stored, r2: other }
  const deps: ResumeEditorDeps = {
    getResume: async (id) => { log.calls.push(`get ${id}`); if (!byId[id]) throw new Error('Failed to fetch resume'); return byId[id]! },
    updateResume: async (id, body) => { log.calls.push(`put ${id} ${JSON.stringify(body.summary ?? '')}`); return byId[id]! },
    aiEnhance: async (id) => { log.calls.push(`enhance ${id}`); return readResume({ ...stored, summary: 'Enhanced summary.' })! },
    aiScore: async (id) => { log.calls.push(`score ${id}`); return { score: 80 } },
    analyzeResume: async (id) => { log.calls.push(`analyze ${id}`); throw new Error('Failed to analyze resume') },
    exportResume: async (id, template, format) => { log.calls.push(`export ${id} ${template} ${format}`) },
    checkExport: async (id, template) => { log.calls.push(`check ${id} ${template}`); return { readable: true, problems: [], warnings: [] } as AtsCheck },
    reward: async () => 20,
    t: (key, values) => (values ? `${key} ${JSON.stringify(values)}` : key),
    toastSuccess: message => log.successes.push(message),
    toastError: message => log.errors.push(message),
    startTimer: () => () => log.calls.push('timer stopped'),
    ...overrides,
  }
  return { editor: createResumeEditorSession(deps), log }
}

describe('selecting', () => {
  it('returns to the library when a selected résumé fails to load, never keeping another résumé under its id', async () => {
    const { editor, log } = session()
    await editor.select('r1')
    expect(editor.form.value.name).toBe('Ada')
    await editor.select('gone')
    expect(editor.selectedId.value).toBeNull()
    expect(log.errors).toEqual(['Failed to fetch resume'])
    await editor.save()
    expect(log.calls.filter(call => call.startsWith('put'))).toEqual([])
  })
})

describe('saving', () => {
  it('refuses a failing check without a request and saves a valid form with the reward', async () => {
    const { editor, log } = session()
    await editor.select('r1')
    editor.form.value.email = 'ada@example'
    expect(await editor.save()).toBe(false)
    expect(log.errors).toEqual(['resumePage.validation.email'])
    editor.form.value.email = 'ada@example.org'
    expect(await editor.save()).toBe(true)
    expect(log.calls).toContain(`put r1 ${JSON.stringify(summary)}`)
    expect(log.successes).toEqual(['resumePage.toasts.savedXp {"xp":20}'])
  })

  it.each([
    ['a refused save', { updateResume: async () => { throw new Error('Failed to update resume') } }, false, 'Failed to update resume'],
    ['a failed reward', { reward: async () => undefined }, true, undefined],
  ])('on %s keeps the form and says so once', async (_case, overrides, saved, error) => {
    const { editor, log } = session(overrides)
    await editor.select('r1')
    editor.form.value.summary = `${summary} Edited.`
    expect(await editor.save()).toBe(saved)
    expect(editor.form.value.summary).toBe(`${summary} Edited.`)
    expect(editor.dirty.value).toBe(!saved)
    expect(log.errors).toEqual(error ? [error] : [])
    if (saved) expect(log.successes).toEqual(['resumePage.toasts.saved'])
  })
})

describe('unsaved edits before export and enhance', () => {
  it.each([
    [{ kind: 'export', format: 'pdf' } as const, ['export r1 classic pdf', 'check r1 classic']],
    [{ kind: 'enhance' } as const, ['enhance r1', 'timer stopped']],
  ])('runs %j at once when nothing is unsaved', async (action, calls) => {
    const { editor, log } = session()
    await editor.select('r1')
    await editor.request(action)
    expect(log.calls.slice(1)).toEqual(calls)
    expect(editor.pendingAction.value).toBeNull()
  })

  it('holds the action, then saves and continues, or continues without saving', async () => {
    const { editor, log } = session()
    await editor.select('r1')
    editor.form.value.summary = `${summary} Edited.`
    await editor.request({ kind: 'export', format: 'docx' })
    expect(editor.pendingAction.value).toEqual({ kind: 'export', format: 'docx' })
    expect(log.calls).toEqual(['get r1'])
    await editor.saveAndContinue()
    expect(log.calls.slice(1)).toEqual([`put r1 ${JSON.stringify(`${summary} Edited.`)}`, 'export r1 classic docx'])
    editor.form.value.summary = `${summary} Again.`
    await editor.request({ kind: 'enhance' })
    await editor.continueWithoutSaving()
    expect(log.calls.at(-2)).toBe('enhance r1')
    expect(editor.form.value.summary).toBe('Enhanced summary.')
  })

  it('does not continue when the save check fails, and a dismissed dialog runs nothing', async () => {
    const { editor, log } = session()
    await editor.select('r1')
    editor.form.value.name = 'A'
    await editor.request({ kind: 'enhance' })
    await editor.saveAndContinue()
    expect(log.errors).toEqual(['resumePage.validation.name'])
    await editor.request({ kind: 'enhance' })
    editor.dismissPending()
    await editor.continueWithoutSaving()
    expect(log.calls).toEqual(['get r1'])
  })
})

describe('score, enhance and export outcomes', () => {
  it('scores, ignores a failed analysis, and reports a failed score with its text', async () => {
    const { editor, log } = session()
    await editor.select('r1')
    await editor.score()
    expect(log.calls.slice(1)).toEqual(['score r1', 'analyze r1'])
    expect(log.successes).toEqual(['resumePage.toasts.scored'])
    const failing = session({ aiScore: async () => { throw new Error('experience[0].company: required') } })
    await failing.editor.select('r1')
    await failing.editor.score()
    expect(failing.log.errors).toEqual(['experience[0].company: required'])
    expect(failing.log.calls).not.toContain('analyze r1')
  })

  it('shows a failed export and runs no reading check; a docx export runs none either', async () => {
    const { editor, log } = session({ exportResume: async () => { throw new Error('Request failed with status 500') } })
    await editor.select('r1')
    await editor.exportAs('pdf')
    expect(log.errors).toEqual(['Request failed with status 500'])
    expect(editor.atsCheck.value).toBeUndefined()
    const docx = session()
    await docx.editor.select('r1')
    await docx.editor.exportAs('docx')
    expect(docx.log.calls).not.toContain('check r1 classic')
    expect(docx.log.successes).toEqual(['resumePage.toasts.exported'])
  })

  it('keeps the typed form when enhance fails and stops the step timer', async () => {
    const { editor, log } = session({ aiEnhance: async () => { throw new Error('Failed to enhance resume') } })
    await editor.select('r1')
    editor.form.value.summary = 'Typed.'
    await editor.enhance()
    expect(editor.form.value.summary).toBe('Typed.')
    expect(log.errors).toEqual(['Failed to enhance resume'])
    expect(log.calls).toContain('timer stopped')
    expect([editor.enhancing.value, editor.stepIndex.value]).toEqual([false, 0])
  })
})
