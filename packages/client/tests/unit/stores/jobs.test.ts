// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { createJobsStore, type JobFilters } from '~/stores/jobs'
import { createApiClient } from '~/utils/transport/apiClient'
import type { Job } from '~/utils/records/jobs/jobRecord'
import { sendJson, sendText, startServer, type RecordedRequest, type TestServer } from '../support/httpServer'

// A small job service on loopback: a catalogue, the saved set and the applications, with a switch that makes a
// named route fail the way the stack does (an error body whose message must never reach the user).
let server: TestServer
const posting = (id: string, extra: Record<string, unknown> = {}) => ({ id, title: `Role ${id}`, company: 'Northwind', location: 'Remote', ...extra })
let catalogue: Array<Record<string, unknown>> = []
let saved: string[] = []
let applications: Array<{ jobId: string, notes: string }> = []
let failing = new Set<string>()

const t = (key: string) => `t(${key})`
const requestsTo = (method: string, path: string) => server.requests.filter(r => r.method === method && r.url.split('?')[0] === path)
const bodyOf = (request: RecordedRequest) => JSON.parse(request.body.toString())

function route(method: string, path: string, answer: (request: RecordedRequest) => unknown) {
  server.on(method, path, (request, response) => {
    if (failing.has(`${method} ${path}`)) return sendJson(response, 500, { error: 'internal', message: 'disk I/O error at /secret/path' })
    sendJson(response, 200, answer(request))
  })
}

function store(filters = ref<JobFilters>({})) {
  const api = createApiClient({ baseUrl: server.origin, getKey: () => 'tully_testkey', onUnauthorized: () => {} })
  return createJobsStore({
    api, jobs: ref<Job[]>([]), savedJobs: ref<Job[]>([]), applications: ref<Job[]>([]), recommendations: ref<Job[]>([]),
    loading: ref(false), filters, t,
  })
}

beforeAll(async () => {
  server = await startServer()
  route('GET', '/api/jobs', () => ({ jobs: catalogue }))
  route('GET', '/api/jobs/j1', () => posting('j1'))
  route('GET', '/api/jobs/gone', () => ({ id: 'gone', found: false }))
  route('GET', '/api/jobs/wrapped', () => ({ data: posting('wrapped') }))
  route('GET', '/api/jobs/a%2Fb', () => posting('a/b'))
  route('GET', '/api/jobs/saved', () => saved.map(jobId => ({ id: `s-${jobId}`, jobId, job: posting(jobId) })))
  route('POST', '/api/jobs/save', (request) => {
    const { jobId } = bodyOf(request)
    if (!saved.includes(jobId)) saved.unshift(jobId)
    return { id: `s-${jobId}`, jobId, job: posting(jobId) }
  })
  route('DELETE', '/api/jobs/save/j1', () => {
    saved = saved.filter(id => id !== 'j1')
    return { success: true, id: 'j1' }
  })
  route('GET', '/api/jobs/applications', () => applications.map(({ jobId, notes }) => ({ jobId, notes, status: 'applied', job: posting(jobId) })))
  route('POST', '/api/jobs/apply', (request) => {
    applications.unshift(bodyOf(request))
    return { id: 'a1', status: 'applied' }
  })
  route('PUT', '/api/jobs/apply/a1', () => ({ id: 'a1', status: 'interviewing' }))
  route('POST', '/api/jobs/refresh', () => {
    catalogue = [posting('new'), ...catalogue]
    return { added: 1, total: catalogue.length, sources: [] }
  })
  route('GET', '/api/jobs/recommendations', () => [posting('r1', { matchScore: 88 }), { id: 'broken' }])
  server.on('GET', '/api/jobs/null', (_request, response) => sendText(response, 200, 'null', 'application/json'))
  server.on('GET', '/api/jobs/refused', (_request, response) => sendJson(response, 200, { error: 'stale', message: 'retry later' }))
})
afterAll(() => server.close())
beforeEach(() => {
  server.requests.length = 0
  catalogue = [posting('j1'), posting('j2', { platforms: ['PC', 'Amiga'] }), { id: 'no-company', title: 'x', location: 'y' }]
  saved = []
  applications = []
  failing = new Set()
})

describe('job search', () => {
  it('keeps the last filter record for later searches and replaces it only when one is given', async () => {
    const filters = ref<JobFilters>({})
    const jobs = store(filters)
    expect((await jobs.searchJobs()).map(job => job.id)).toEqual(['j1', 'j2'])
    expect(jobs.jobs.value[1]!.platforms).toEqual(['PC'])
    await jobs.searchJobs({ limit: '60' })
    await store(filters).searchJobs()
    await jobs.searchJobs({})
    expect(requestsTo('GET', '/api/jobs').map(r => r.url)).toEqual(['/api/jobs', '/api/jobs?limit=60', '/api/jobs?limit=60', '/api/jobs'])
    expect(filters.value).toEqual({})
  })

  it('reads a bare list, and an answer of another shape as no jobs', async () => {
    const jobs = store()
    server.on('GET', '/api/jobs', (_request, response) => sendJson(response, 200, [posting('bare')]))
    expect((await jobs.searchJobs()).map(job => job.id)).toEqual(['bare'])
    server.on('GET', '/api/jobs', (_request, response) => sendJson(response, 200, { items: [posting('x')] }))
    expect(await jobs.searchJobs()).toEqual([])
    route('GET', '/api/jobs', () => ({ jobs: catalogue }))
  })

  it('refreshes the feed, then searches again with the held filters', async () => {
    const filters = ref<JobFilters>({ limit: '80' })
    const jobs = store(filters)
    expect(await jobs.refreshJobs()).toMatchObject({ added: 1 })
    expect(requestsTo('POST', '/api/jobs/refresh')[0]!.body.length).toBe(0)
    expect(requestsTo('GET', '/api/jobs').map(r => r.url)).toEqual(['/api/jobs?limit=80'])
    expect(jobs.jobs.value.map(job => job.id)).toEqual(['new', 'j1', 'j2'])
  })

  it('keeps valid recommendations with their match score', async () => {
    const jobs = store()
    expect((await jobs.fetchRecommendations()).map(job => [job.id, job.matchScore])).toEqual([['r1', 88]])
  })
})

describe('one job', () => {
  it.each([
    ['a known job', 'j1', 'j1'],
    ['the not-found answer', 'gone', null],
    ['a data envelope', 'wrapped', 'wrapped'],
    ['an id with a slash, as one path segment', 'a/b', 'a/b'],
  ])('reads %s', async (_name, id, expected) => {
    expect((await store().getJob(id))?.id ?? null).toBe(expected)
  })
})

describe('saved jobs and applications', () => {
  it('reloads the saved list after a save and after an unsave', async () => {
    const jobs = store()
    await jobs.saveJob('j1')
    expect(jobs.savedJobs.value.map(job => job.id)).toEqual(['j1'])
    expect(await jobs.unsaveJob('j1')).toEqual({ success: true, id: 'j1' })
    expect(jobs.savedJobs.value).toEqual([])
    expect(requestsTo('GET', '/api/jobs/saved')).toHaveLength(2)
    expect(bodyOf(requestsTo('POST', '/api/jobs/save')[0]!)).toEqual({ jobId: 'j1' })
  })

  it.each([[''], ['  first line\n\nsecond  ']])('sends the notes %j exactly as typed', async (notes) => {
    const jobs = store()
    await jobs.applyToJob('j2', notes)
    expect(bodyOf(requestsTo('POST', '/api/jobs/apply')[0]!)).toEqual({ jobId: 'j2', notes })
    expect(jobs.applications.value.map(job => job.id)).toEqual(['j2'])
  })

  it('reports a save that was stored as done even when the list cannot be reloaded', async () => {
    const jobs = store()
    failing.add('GET /api/jobs/saved')
    await expect(jobs.saveJob('j2')).resolves.toMatchObject({ jobId: 'j2' })
    expect(saved).toEqual(['j2'])
    expect(jobs.loading.value).toBe(false)
  })

  it('updates an application and reloads the list', async () => {
    const jobs = store()
    expect(await jobs.updateApplication('a1', 'interviewing')).toEqual({ id: 'a1', status: 'interviewing' })
    expect(bodyOf(requestsTo('PUT', '/api/jobs/apply/a1')[0]!)).toEqual({ status: 'interviewing' })
    expect(requestsTo('GET', '/api/jobs/applications')).toHaveLength(1)
  })
})

describe('failures', () => {
  type Run = (jobs: ReturnType<typeof store>) => Promise<unknown>
  it.each<[string, string, Run, string]>([
    ['GET /api/jobs', 'searchFailed', jobs => jobs.searchJobs(), 'jobs'],
    ['GET /api/jobs/j1', 'fetchFailed', jobs => jobs.getJob('j1'), ''],
    ['GET /api/jobs/saved', 'fetchSavedFailed', jobs => jobs.fetchSavedJobs(), 'savedJobs'],
    ['POST /api/jobs/save', 'saveFailed', jobs => jobs.saveJob('j1'), 'savedJobs'],
    ['DELETE /api/jobs/save/j1', 'unsaveFailed', jobs => jobs.unsaveJob('j1'), 'savedJobs'],
    ['GET /api/jobs/applications', 'fetchApplicationsFailed', jobs => jobs.fetchApplications(), 'applications'],
    ['POST /api/jobs/apply', 'applyFailed', jobs => jobs.applyToJob('j1', 'n'), 'applications'],
    ['PUT /api/jobs/apply/a1', 'updateApplicationFailed', jobs => jobs.updateApplication('a1', 'offered'), 'applications'],
    ['POST /api/jobs/refresh', 'refreshFailed', jobs => jobs.refreshJobs(), 'jobs'],
    ['GET /api/jobs/recommendations', 'fetchRecommendationsFailed', jobs => jobs.fetchRecommendations(), 'recommendations'],
  ])('%s fails with apiErrors.jobs.%s, never the server text, and keeps the list', async (routeKey, key, run, slot) => {
    const jobs = store()
    const before = [{ id: 'kept' }] as unknown as Job[]
    if (slot) (jobs as unknown as Record<string, { value: Job[] }>)[slot]!.value = before
    failing.add(routeKey)
    await expect(run(jobs)).rejects.toThrow(new Error(`t(apiErrors.jobs.${key})`))
    if (slot) expect((jobs as unknown as Record<string, { value: Job[] }>)[slot]!.value).toEqual([{ id: 'kept' }])
    expect(jobs.loading.value).toBe(false)
  })

  it.each([['null', 'null'], ['refused', 'an error member']])('fails a job answer of %s (%s)', async (id) => {
    await expect(store().getJob(id)).rejects.toThrow('t(apiErrors.jobs.fetchFailed)')
  })

  it('keeps the loading flag raised until overlapping calls have all ended', async () => {
    const jobs = store()
    const first = jobs.searchJobs()
    const second = jobs.fetchSavedJobs()
    expect(jobs.loading.value).toBe(true)
    await first
    await second
    expect(jobs.loading.value).toBe(false)
  })
})
