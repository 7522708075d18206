// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { createGamificationStore } from '~/stores/gamification'
import { createJobsStore } from '~/stores/jobs'
import { createApiClient } from '~/utils/transport/apiClient'
import { claimSearchReward, refreshJobFeed, runAiMatch, type Notices } from '~/utils/pages/jobs/jobBoardActions'
import { createJobMatchCalls } from '~/utils/pages/jobs/jobMatchCalls'
import { sendJson, startServer, type TestServer } from '../../../support/httpServer'

let server: TestServer
let resumes: unknown = []
let fail = new Set<string>()
const shown: string[] = []

const t = (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key)
const notices: Notices = {
  success: message => shown.push(`success: ${message}`),
  error: message => shown.push(`error: ${message}`),
  warning: message => shown.push(`warning: ${message}`),
}
const sent = (method: string, path: string) => server.requests.filter(r => r.method === method && r.url === path)

function route(method: string, path: string, answer: () => unknown) {
  server.on(method, path, (_request, response) => {
    if (fail.has(path)) return sendJson(response, 500, { error: 'internal', message: 'provider said: invalid key sk-123' })
    sendJson(response, 200, answer())
  })
}

function services() {
  const api = createApiClient({ baseUrl: server.origin, getKey: () => 'tully_testkey', onUnauthorized: () => {} })
  const aiLoading = ref(false)
  const jobs = createJobsStore({
    api, jobs: ref([]), savedJobs: ref([]), applications: ref([]), recommendations: ref([]), loading: ref(false), filters: ref({}), t,
  })
  const gamification = createGamificationStore({
    api, progress: ref(null), achievements: ref([]), challenges: ref([]), weeklyProgress: ref(null), monthlyStats: ref(null),
    loading: ref(false), awarded: ref({}), t,
  })
  return { jobs, gamification, aiLoading, match: createJobMatchCalls({ api, aiLoading, resumesLoading: ref(false), t }) }
}

beforeAll(async () => {
  server = await startServer()
  route('GET', '/api/resumes', () => resumes)
  route('POST', '/api/ai/match-jobs', () => ({ resumeId: 'r1', method: 'local', matches: [] }))
  route('GET', '/api/jobs/recommendations', () => ({ recommendations: [{ id: 'j9', title: 'Designer', company: 'C', location: 'L', matchScore: 91 }] }))
  route('POST', '/api/jobs/refresh', () => ({ added: 0, sources: [] }))
  route('GET', '/api/jobs', () => ({ jobs: [] }))
  route('POST', '/api/gamification/award-xp', () => ({ xp: 15 }))
  route('GET', '/api/gamification/progress', () => ({ xp: 15, level: 1 }))
})
afterAll(() => server.close())
beforeEach(() => {
  server.requests.length = 0
  shown.length = 0
  resumes = [{ id: 'r1', title: 'Main' }, { id: 'r2' }]
  fail = new Set()
})

describe('AI Match', () => {
  it('matches the first résumé, reloads the recommendations and says so', async () => {
    const { jobs, match, aiLoading } = services()
    const outcome = await runAiMatch({ ...match, fetchRecommendations: jobs.fetchRecommendations, notices, t })
    expect(outcome).toBe('matched')
    expect(JSON.parse(sent('POST', '/api/ai/match-jobs')[0]!.body.toString())).toEqual({ resumeId: 'r1' })
    expect(jobs.recommendations.value.map(job => [job.id, job.matchScore])).toEqual([['j9', 91]])
    expect(shown).toEqual(['success: jobsPage.toasts.matchDone'])
    expect(aiLoading.value).toBe(false)
  })

  it.each<[string, () => void, string, string]>([
    ['no résumé', () => { resumes = [] }, 'no-resume', 'warning: jobsPage.toasts.noResume'],
    ['a résumé list that is not a list', () => { resumes = { resumes: [{ id: 'r1' }] } }, 'no-resume', 'warning: jobsPage.toasts.noResume'],
    ['a failed résumé list', () => fail.add('/api/resumes'), 'resumes-failed', 'error: jobsPage.toasts.fetchResumesFailed'],
  ])('stops before any match request with %s', async (_name, arrange, outcome, notice) => {
    arrange()
    const { jobs, match } = services()
    expect(await runAiMatch({ ...match, fetchRecommendations: jobs.fetchRecommendations, notices, t })).toBe(outcome)
    expect(sent('POST', '/api/ai/match-jobs')).toHaveLength(0)
    expect(shown).toEqual([notice])
  })

  it('reports a failed match with its own text, not the service\'s, and reloads nothing', async () => {
    fail.add('/api/ai/match-jobs')
    const { jobs, match, aiLoading } = services()
    expect(await runAiMatch({ ...match, fetchRecommendations: jobs.fetchRecommendations, notices, t })).toBe('match-failed')
    await expect(match.matchJobs('r1')).rejects.toThrow(new Error('apiErrors.ai.matchJobsFailed'))
    expect(shown).toEqual(['error: jobsPage.toasts.matchFailed'])
    expect(sent('GET', '/api/jobs/recommendations')).toHaveLength(0)
    expect(aiLoading.value).toBe(false)
  })

  it('still reports the match as done when the recommendations cannot be reloaded', async () => {
    fail.add('/api/jobs/recommendations')
    const { jobs, match } = services()
    expect(await runAiMatch({ ...match, fetchRecommendations: jobs.fetchRecommendations, notices, t })).toBe('matched')
    expect(shown).toEqual(['success: jobsPage.toasts.matchDone'])
  })
})

describe('search reward', () => {
  it('is announced on the first qualifying search or refresh only', async () => {
    const { gamification, jobs } = services()
    const failures: Error[] = []
    const deps = { awardForAction: gamification.awardForAction, notices, t }
    expect(await refreshJobFeed({ ...deps, refreshJobs: jobs.refreshJobs, reportFailure: e => failures.push(e) })).toBe(true)
    expect(await claimSearchReward(deps)).toBe(false)
    expect(await refreshJobFeed({ ...deps, refreshJobs: jobs.refreshJobs, reportFailure: e => failures.push(e) })).toBe(true)
    expect(shown).toEqual(['success: jobsPage.toasts.searchReward {"xp":15}'])
    expect(sent('POST', '/api/gamification/award-xp')).toHaveLength(1)
    expect(failures).toEqual([])
  })

  it('passes a failed refresh to the failure capture and asks for no reward', async () => {
    fail.add('/api/jobs/refresh')
    const { gamification, jobs } = services()
    const failures: Error[] = []
    const ok = await refreshJobFeed({ awardForAction: gamification.awardForAction, notices, t, refreshJobs: jobs.refreshJobs, reportFailure: e => failures.push(e) })
    expect(ok).toBe(false)
    expect(failures.map(e => e.message)).toEqual(['apiErrors.jobs.refreshFailed'])
    expect(sent('POST', '/api/gamification/award-xp')).toHaveLength(0)
    expect(shown).toEqual([])
  })

  it('stays silent when the reward cannot be granted', async () => {
    fail.add('/api/gamification/award-xp')
    const { gamification } = services()
    expect(await claimSearchReward({ awardForAction: gamification.awardForAction, notices, t })).toBe(false)
    expect(shown).toEqual([])
  })
})
