import { describe, expect, it } from 'vitest'
import { normalizeRun, readRunError, readRunList } from '~/utils/records/runs/runRecord'

const base = {
  id: 'run-0001', type: 'job_apply', status: 'success',
  createdAt: '2026-03-01T10:00:00.000Z', updatedAt: '2026-03-01T10:01:00.000Z',
}

describe('normalizeRun', () => {
  it.each([
    ['an id of 7 characters', { id: 'run-001' }],
    ['an id of 129 characters', { id: 'r'.repeat(129) }],
    ['an unknown type', { type: 'scan' }],
    ['an unknown status', { status: 'done' }],
    ['no createdAt', { createdAt: undefined }],
    ['an unparseable updatedAt', { updatedAt: 'soon' }],
  ])('reads no run for %s', (_case, change) => {
    expect(normalizeRun({ ...base, ...change })).toBeUndefined()
  })

  it('fills a minimal run with empty values', () => {
    expect(normalizeRun(base)).toEqual({
      ...base, jobId: null, userId: null, input: null, output: null, screenshots: null, error: null, progress: null,
      currentStep: null, totalSteps: null, startedAt: null, completedAt: null, exitCode: null, timedOut: false,
      aborted: false, executionMs: null,
    })
  })

  it('reads each field within its limits', () => {
    const run = normalizeRun({
      ...base, id: ' run-0001 ', jobId: 'j'.repeat(121), userId: ' u-1 ', input: { jobUrl: 'https://a.test' }, output: ['x'],
      screenshots: ['001.png', '', 7, ' 002.png '], progress: 33.5, currentStep: -1, totalSteps: 3, exitCode: -9,
      executionMs: 1200, timedOut: 'yes', aborted: true, startedAt: 'never',
    })
    expect(run).toMatchObject({
      id: 'run-0001', jobId: null, userId: 'u-1', input: { jobUrl: 'https://a.test' }, output: null,
      screenshots: ['001.png', '002.png'], progress: null, currentStep: null, totalSteps: 3, exitCode: -9,
      executionMs: 1200, timedOut: false, aborted: true, startedAt: null,
    })
  })

  it('keeps copies, so a later change to the answer does not reach the run', () => {
    const input = { target: 'studios' }
    const run = normalizeRun({ ...base, input })
    input.target = 'changed'
    expect(run?.input).toEqual({ target: 'studios' })
  })

  it('drops unreadable runs from a list, and reads a non-list as none', () => {
    expect(readRunList([base, { id: 'x' }, null]).map(r => r.id)).toEqual(['run-0001'])
    expect(readRunList({ data: [base] })).toEqual([])
  })
})

describe('readRunError', () => {
  it.each([
    ['a text', ' Browser crashed ', 'Browser crashed'],
    ['a blank text', '  ', null],
    ['an overlong text, cut to the limit', 'e'.repeat(2100), 'e'.repeat(2000)],
    ['a run error', { code: 'AUTOMATION_TIMEOUT', message: 'Timed out', details: { after: 90 }, source: 'runner' },
      { code: 'AUTOMATION_TIMEOUT', message: 'Timed out', details: { after: 90 }, source: 'runner' }],
    ['an unknown code, kept as an unknown error', { code: 'OOPS', message: 'Lost' }, { code: 'UNKNOWN_ERROR', message: 'Lost' }],
    ['a record without a message', { code: 'AUTOMATION_TIMEOUT' }, null],
    ['a number', 42, null],
  ])('reads %s', (_case, value, expected) => {
    expect(readRunError(value)).toEqual(expected)
  })
})
