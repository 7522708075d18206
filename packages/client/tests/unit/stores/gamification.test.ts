// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { createGamificationStore, PIPELINE_REWARDS, type PipelineAction } from '~/stores/gamification'
import { createStatsStore } from '~/stores/stats'
import { createApiClient } from '~/utils/transport/apiClient'
import { sendJson, startServer, type TestServer } from '../support/httpServer'

let server: TestServer
let xp = 0
let failAwards = false

const t = (key: string) => `t(${key})`
const awardBodies = () => server.requests.filter(r => r.method === 'POST' && r.url === '/api/gamification/award-xp').map(r => JSON.parse(r.body.toString()))

function api() {
  return createApiClient({ baseUrl: server.origin, getKey: () => 'tully_testkey', onUnauthorized: () => {} })
}

function gamificationStore(awarded = ref<Record<string, boolean>>({})) {
  return createGamificationStore({
    api: api(), progress: ref(null), achievements: ref([]), challenges: ref([]), weeklyProgress: ref(null), monthlyStats: ref(null),
    loading: ref(false), awarded, t,
  })
}

beforeAll(async () => {
  server = await startServer()
  server.on('GET', '/api/gamification/progress', (_req, res) => sendJson(res, 200, { xp, level: xp >= 100 ? 2 : 1, stats: { jobsSaved: 1, actionHistory: [] } }))
  server.on('POST', '/api/gamification/award-xp', (req, res) => {
    if (failAwards) return sendJson(res, 502, { error: 'upstream', message: 'database is busy' })
    xp += JSON.parse(req.body.toString()).amount
    sendJson(res, 200, { xp })
  })
  server.on('POST', '/api/gamification/challenges/clock_in/complete', (_req, res) => sendJson(res, 200, { success: true }))
  server.on('POST', '/api/gamification/challenges/scout_party/complete', (_req, res) => sendJson(res, 409, { error: 'conflict', message: 'Goal not reached yet.' }))
  server.on('GET', '/api/gamification/challenges', (_req, res) => sendJson(res, 500, { error: 'internal' }))
  server.on('GET', '/api/stats/dashboard', (_req, res) => sendJson(res, 200, { profile: { completeness: 0.2 }, jobs: { applied: 1, interviewing: 2, offered: 1 } }))
  server.on('GET', '/api/stats/weekly', (_req, res) => sendJson(res, 200, { days: [{ date: '2026-03-02', actions: 2 }, { actions: 1 }], totalXP: 30 }))
  server.on('GET', '/api/stats/career', (_req, res) => sendJson(res, 503, { error: 'down' }))
})
afterAll(() => server.close())
beforeEach(() => {
  server.requests.length = 0
  xp = 0
  failAwards = false
})

describe('pipeline rewards', () => {
  it.each(Object.entries(PIPELINE_REWARDS))('%s is granted once per run', async (action, { amount, reason }) => {
    const store = gamificationStore()
    expect(await store.awardForAction(action as PipelineAction)).toEqual({ reason, amount, awarded: true })
    expect(await store.awardForAction(action as PipelineAction)).toEqual({ reason, amount, awarded: false })
    expect(awardBodies()).toEqual([{ amount, reason }])
    expect(store.progress.value?.xp).toBe(amount)
    expect(store.loading.value).toBe(false)
  })

  it('leaves a failed reward ungranted, so the next action tries again', async () => {
    const awarded = ref<Record<string, boolean>>({})
    const store = gamificationStore(awarded)
    failAwards = true
    await expect(store.awardForAction('jobSearch')).rejects.toThrow('t(apiErrors.gamification.awardXpFailed)')
    expect(awarded.value).toEqual({})
    failAwards = false
    expect((await store.awardForAction('jobSearch')).awarded).toBe(true)
    expect(awarded.value).toEqual({ pipeline_job_search: true })
    expect(awardBodies()).toHaveLength(2)
  })

  it('keeps the granted record shared by every store on the same slot', async () => {
    const awarded = ref<Record<string, boolean>>({})
    await gamificationStore(awarded).awardForAction('resumeSave')
    expect((await gamificationStore(awarded).awardForAction('resumeSave')).awarded).toBe(false)
    expect(awardBodies()).toHaveLength(1)
  })
})

describe('challenge claims', () => {
  it('reports a refused claim with the catalogue text and a successful one even when the reload fails', async () => {
    const store = gamificationStore()
    await expect(store.completeChallenge('scout_party')).rejects.toThrow('t(apiErrors.gamification.completeChallengeFailed)')
    await expect(store.completeChallenge('clock_in')).resolves.toBeUndefined()
    expect(store.loading.value).toBe(false)
  })
})

describe('statistics store', () => {
  it('holds the dashboard statistics only when all ten groups are records', async () => {
    const store = createStatsStore({ api: api(), dashboard: ref(null), weekly: ref(null), career: ref(null), loading: ref(false), t })
    expect(await store.fetchDashboard()).toBeNull()
    expect(store.totalApplications.value).toBe(0)
    const [, weekly, career] = await store.refreshAll()
    expect(weekly).toEqual({ status: 'fulfilled', value: { days: [{ date: '2026-03-02', actions: 2, xpEarned: 0 }], topCategory: 'unknown', totalXP: 30 } })
    expect(career).toMatchObject({ status: 'rejected', reason: new Error('t(apiErrors.stats.fetchCareerFailed)') })
    expect(store.loading.value).toBe(false)
  })

  it('counts each application once: applied already holds the interviewing and offered ones', async () => {
    const groups = ['profile', 'resumes', 'coverLetters', 'portfolio', 'interviews', 'skills', 'ai', 'gamification', 'automation']
    const body = { ...Object.fromEntries(groups.map(name => [name, {}])), jobs: { saved: 2, applied: 3, interviewing: 2, offered: 1 } }
    server.on('GET', '/api/stats/dashboard', (_req, res) => sendJson(res, 200, body))
    const store = createStatsStore({ api: api(), dashboard: ref(null), weekly: ref(null), career: ref(null), loading: ref(false), t })
    await store.fetchDashboard()
    expect([store.totalApplications.value, store.totalJobsSaved.value]).toEqual([3, 2])
    server.on('GET', '/api/stats/dashboard', (_req, res) => sendJson(res, 200, { profile: { completeness: 0.2 }, jobs: { applied: 1, interviewing: 2, offered: 1 } }))
  })
})
