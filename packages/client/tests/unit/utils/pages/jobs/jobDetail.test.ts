// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { createJobsStore } from '~/stores/jobs'
import { createApiClient } from '~/utils/transport/apiClient'
import type { Notices } from '~/utils/pages/jobs/jobBoardActions'
import {
  externalJobUrl, formatJobSalary, formatPostedDate, jobDetailState, jobIdFromParam, loadJobDetail, submitJobApplication,
  toggleSavedJob,
} from '~/utils/pages/jobs/jobDetail'
import { normalizeJob } from '~/utils/records/jobs/jobRecord'
import { sendJson, startServer, type TestServer } from '../../../support/httpServer'

let server: TestServer
let saved: string[] = []
let fail = new Set<string>()
const shown: string[] = []
const posting = (id: string) => ({ id, title: 'Level Designer', company: 'Northwind', location: 'Remote' })
const t = (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key)
const notices: Notices = {
  success: message => shown.push(`success: ${message}`),
  error: message => shown.push(`error: ${message}`),
  warning: message => shown.push(`warning: ${message}`),
}
const sent = (method: string, path?: string) => server.requests.filter(r => r.method === method && (!path || r.url === path))

function route(method: string, path: string, answer: (body: unknown) => unknown) {
  server.on(method, path, (request, response) => {
    if (fail.has(`${method} ${path}`)) return sendJson(response, 500, { error: 'internal', message: 'database is locked' })
    sendJson(response, 200, answer(request.body.length ? JSON.parse(request.body.toString()) : null))
  })
}

function store() {
  const api = createApiClient({ baseUrl: server.origin, getKey: () => 'tully_testkey', onUnauthorized: () => {} })
  return createJobsStore({ api, jobs: ref([]), savedJobs: ref([]), applications: ref([]), recommendations: ref([]), loading: ref(false), filters: ref({}), t })
}

beforeAll(async () => {
  server = await startServer()
  route('GET', '/api/jobs/j1', () => posting('j1'))
  route('GET', '/api/jobs/unknown', () => ({ id: 'unknown', found: false }))
  route('GET', '/api/jobs/saved', () => saved.map(jobId => ({ jobId, job: posting(jobId) })))
  route('POST', '/api/jobs/save', (body) => {
    saved = [(body as { jobId: string }).jobId]
    return { jobId: 'j1' }
  })
  route('DELETE', '/api/jobs/save/j1', () => {
    saved = []
    return { success: true, id: 'j1' }
  })
  route('POST', '/api/jobs/apply', () => ({ id: 'a1', status: 'applied' }))
  route('GET', '/api/jobs/applications', () => [])
})
afterAll(() => server.close())
beforeEach(() => {
  server.requests.length = 0
  shown.length = 0
  saved = []
  fail = new Set()
})

describe('loading a job', () => {
  it.each([
    ['j1', 'j1'], [['j1', 'j2'], 'j1'], [[7, 'j2'], ''], [undefined, ''], [['  '], '  '],
  ])('the route id %j reads as %j', (param, id) => {
    expect(jobIdFromParam(param)).toBe(id)
  })

  it.each([
    ['a known job', 'j1', 'job'],
    ['an id that names no job', 'unknown', 'not-found'],
    ['an empty id', '', 'no-selection'],
  ])('shows %s', async (_name, id, state) => {
    const jobs = store()
    const job = await loadJobDetail(id, jobs)
    expect(jobDetailState('success', id, job)).toBe(state)
    expect(sent('GET')).toHaveLength(id === '' ? 0 : 2)
  })

  it.each([['GET /api/jobs/j1'], ['GET /api/jobs/saved']])('fails the whole load when %s fails', async (failing) => {
    fail.add(failing)
    await expect(loadJobDetail('j1', store())).rejects.toThrow(/^apiErrors\.jobs\./)
  })

  it.each([
    ['pending', 'j1', true, 'loading'], ['idle', '', false, 'loading'], ['error', 'j1', false, 'error'], ['success', 'j1', true, 'job'],
  ])('a query %s for %j shows %s', (status, id, hasJob, state) => {
    expect(jobDetailState(status, id, hasJob ? normalizeJob(posting('j1')) : null)).toBe(state)
  })
})

describe('save toggle and application', () => {
  it('saves, then unsaves, reloading the saved list each time', async () => {
    const jobs = store()
    const isSaved = () => jobs.savedJobs.value.some(job => job.id === 'j1')
    expect(await toggleSavedJob('j1', isSaved(), { ...jobs, notices, t })).toBe(true)
    expect(isSaved()).toBe(true)
    expect(await toggleSavedJob('j1', isSaved(), { ...jobs, notices, t })).toBe(true)
    expect(isSaved()).toBe(false)
    expect(sent('GET', '/api/jobs/saved')).toHaveLength(2)
    expect(shown).toEqual(['success: jobDetail.toasts.saved', 'success: jobDetail.toasts.unsaved'])
  })

  it.each([
    ['save', false, 'POST /api/jobs/save', 'error: apiErrors.jobs.saveFailed'],
    ['unsave', true, 'DELETE /api/jobs/save/j1', 'error: apiErrors.jobs.unsaveFailed'],
  ])('a failed %s shows the store text', async (_name, isSaved, failing, notice) => {
    fail.add(failing)
    expect(await toggleSavedJob('j1', isSaved, { ...store(), notices, t })).toBe(false)
    expect(shown).toEqual([notice])
  })

  it('falls back to its own text when a failure has none', async () => {
    const rejectBlank = () => Promise.reject(new Error('  '))
    await toggleSavedJob('j1', false, { saveJob: rejectBlank, unsaveJob: rejectBlank, notices, t })
    await submitJobApplication('j1', 'x', { applyToJob: rejectBlank, notices, t })
    expect(shown).toEqual(['error: jobDetail.toasts.saveFailed', 'error: jobDetail.toasts.applyFailed'])
  })

  it('sends empty notes as an empty text and keeps the dialog open on a failure', async () => {
    const jobs = store()
    expect(await submitJobApplication('j1', '', { ...jobs, notices, t })).toBe(true)
    expect(JSON.parse(sent('POST', '/api/jobs/apply')[0]!.body.toString())).toEqual({ jobId: 'j1', notes: '' })
    fail.add('POST /api/jobs/apply')
    expect(await submitJobApplication('j1', 'notes', { ...jobs, notices, t })).toBe(false)
    expect(shown).toEqual(['success: jobDetail.toasts.applied', 'error: apiErrors.jobs.applyFailed'])
  })
})

describe('what the detail shows', () => {
  const tr = (key: string, values?: Record<string, unknown>) => ({
    'jobDetail.salary.range': `${values?.min}–${values?.max}`, 'jobDetail.salary.yearly': '/ year', 'jobDetail.salary.hourly': '/ hour',
  } as Record<string, string>)[key] ?? key

  it.each([
    ['a text salary', 'DOE', 'en-US', 'DOE'],
    ['a yearly range in dollars', { min: 90000, max: 120000, currency: 'USD', frequency: 'yearly' as const }, 'en-US', '$90,000–$120,000 / year'],
    ['an hourly range with cents', { min: 42.5, max: 50, currency: 'EUR', frequency: 'hourly' as const }, 'en-US', '€42.50–€50 / hour'],
    ['plain numbers without a currency', { min: 1000, max: 2000 }, 'en-US', '1,000–2,000'],
    ['a currency that is no code', { min: 1, max: 2, currency: 'credits' }, 'en-US', '1 credits–2 credits'],
    ['a broken locale tag', { min: 1000, max: 2000 }, 'not a locale!', '1,000–2,000'],
    ['no salary', undefined, 'en-US', ''],
  ])('prints %s', (_name, salary, locale, expected) => {
    expect(formatJobSalary(salary, locale, tr)).toBe(expected)
  })

  it.each([
    ['2026-03-01T12:00:00.000Z', 'en-US', 'en-US', 'March 1, 2026'],
    ['2026-03-01T12:00:00.000Z', '', 'fr-FR', '1 mars 2026'],
    ['2026-03-01T12:00:00.000Z', '', '', 'March 1, 2026'],
    ['last week', 'en-US', 'en-US', 'last week'],
  ])('posted date %s in %j (fallback %j) reads %j', (value, locale, fallback, expected) => {
    expect(formatPostedDate(value, locale, fallback)).toBe(expected)
  })

  it.each([
    ['https://jobs.example.test/1', 'https://jobs.example.test/1'],
    ['  http://example.test/a b ', 'http://example.test/a%20b'],
    ['javascript:alert(1)', undefined],
    ['JAVASCRIPT:alert(1)', undefined],
    ['data:text/html,<b>x</b>', undefined],
    ['/relative/path', undefined],
    [undefined, undefined],
  ])('website %j links to %j', (url, expected) => {
    expect(externalJobUrl(url)).toBe(expected)
  })
})
