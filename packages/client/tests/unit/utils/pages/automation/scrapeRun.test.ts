import { describe, expect, it } from 'vitest'
import {
  latestRunNotice, outputErrorMessages, readScrapeRunSummary, scrapeFailureMessage, scrapeRunFailed,
} from '~/utils/pages/automation/scrapeRun'

const run = (overrides: Record<string, unknown> = {}) => ({
  id: 'run-1', status: 'success', aborted: false, timedOut: false, exitCode: 0, output: {}, ...overrides,
})

describe('scrape run failure test', () => {
  it.each([
    ['exit 0, no errors, zero counts', run({ output: { scraped: 0, upserted: 0 } }), false],
    ['exit 0 with no output at all', run({ output: undefined }), false],
    ['an in-process run without exit code', run({ exitCode: null, output: { scraped: 4 } }), false],
    ['aborted', run({ aborted: true, output: { scraped: 9, upserted: 9 } }), true],
    ['timed out', run({ timedOut: true }), true],
    ['a non-zero exit', run({ exitCode: 137 }), true],
    ['an error with scraped 3', run({ output: { error: 'page 2 timed out', scraped: 3 } }), false],
    ['an error with upserted 2 only', run({ output: { errors: ['x'], upserted: 2 } }), false],
    ['an error with both counts 0', run({ output: { error: 'blocked', scraped: 0, upserted: 0 } }), true],
    ['an error with one count 0 and the other missing', run({ output: { errors: ['blocked'], scraped: 0 } }), true],
    ['an error and no numeric count', run({ output: { error: 'blocked', scraped: '3' } }), true],
    ['only blank errors', run({ output: { error: '  ', errors: ['', ' ', 7] } }), false],
    ['a reply that is not a run', 'ok', true],
  ])('%s → failed %s', (_label, input, failed) => {
    expect(scrapeRunFailed(input)).toBe(failed)
  })

  it('collects the output error first, then the non-blank list entries, trimmed', () => {
    expect(outputErrorMessages({ error: ' first ', errors: ['', ' second', null, 'third '] })).toEqual(['first', 'second', 'third'])
    expect(outputErrorMessages('nope')).toEqual([])
  })

  it.each([
    ['the first output error', run({ output: { errors: ['', 'Portal answered 403'] }, error: 'ignored' }), 'Portal answered 403'],
    ['the run error when the output has none', run({ aborted: true, error: 'Interrupted by a restart' }), 'Interrupted by a restart'],
    ['the failure text for a blank run error', run({ exitCode: 1, error: '   ' }), 'Job scraper failed'],
    ['the failure text for a non-string error', run({ exitCode: 1, error: { code: 1 } }), 'Job scraper failed'],
  ])('a failed run says %s', (_label, input, message) => {
    expect(scrapeFailureMessage(input, 'Job scraper failed')).toBe(message)
  })
})

describe('latest-run notice', () => {
  it.each([
    ['a scheduled run', { status: 'pending', input: { target: 'studios', schedule: { runAt: '2027-01-02T10:00:00.000Z' } }, createdAt: 'c' }, undefined,
      { kind: 'scheduled', at: '2027-01-02T10:00:00.000Z' }],
    ['a pending run without schedule', { status: 'pending', createdAt: '2026-12-01T00:00:00.000Z' }, '2026-11-01T00:00:00.000Z',
      { kind: 'scheduled', at: '2026-12-01T00:00:00.000Z' }],
    ['a finished run', { status: 'success' }, '2026-12-15T20:00:00.000Z', { kind: 'lastRun', at: '2026-12-15T20:00:00.000Z' }],
    ['nothing yet', undefined, undefined, { kind: 'notRunYet' }],
  ])('%s', (_label, reply, lastRunAt, notice) => {
    expect(latestRunNotice(reply === undefined ? undefined : readScrapeRunSummary(reply), lastRunAt)).toEqual(notice)
  })

  it('takes the finish time from completedAt, else updatedAt', () => {
    expect(readScrapeRunSummary({ completedAt: 'a', updatedAt: 'b' }).finishedAt).toBe('a')
    expect(readScrapeRunSummary({ completedAt: null, updatedAt: 'b' }).finishedAt).toBe('b')
  })
})
