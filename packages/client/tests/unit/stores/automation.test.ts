// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { AutomationRequestError, createAutomationStore, type KeyedLoad } from '~/stores/automation'
import type { RunEvent } from '~/utils/records/runs/runEvents'
import { watchRun } from '~/utils/transport/automationChannel'
import { createApiClient } from '~/utils/transport/apiClient'
import { sendJson, sendText, startServer, type RecordedRequest, type TestServer } from '../support/httpServer'
import { startWsServer, untilReceived, type TestWsServer } from '../support/wsServer'

// A small automation service on loopback: runs as the stack records them, and a switch that makes a named route fail
// the way the stack does (an error body whose message must never reach the user).
let server: TestServer
let ws: TestWsServer
let failing = new Map<string, number>()

const t = (key: string) => `t(${key})`
const bodyOf = (request: RecordedRequest) => JSON.parse(request.body.toString())

const run = (id: string, extra: Record<string, unknown> = {}) => ({
  id, type: 'scrape', status: 'running', jobId: null, userId: null, input: { target: 'studios' }, output: null,
  screenshots: null, error: null, progress: 40, currentStep: 2, totalSteps: 5, startedAt: '2026-03-01T10:00:01.000Z',
  completedAt: null, createdAt: '2026-03-01T10:00:00.000Z', updatedAt: '2026-03-01T10:00:05.000Z', exitCode: null,
  timedOut: false, aborted: false, executionMs: null, ...extra,
})
const failedRun = run('run-failed-1', {
  status: 'error', error: { code: 'AUTOMATION_TIMEOUT', message: 'Timed out after 90 s.' }, timedOut: true, exitCode: 137,
})

function route(method: string, path: string, answer: (request: RecordedRequest) => unknown) {
  server.on(method, path, (request, response) => {
    const status = failing.get(`${method} ${path}`)
    if (status) return sendJson(response, status, { error: 'internal', message: 'disk I/O error at /secret/path' })
    sendJson(response, 200, answer(request))
  })
}

function store(keyedLoad: KeyedLoad = (() => undefined) as unknown as KeyedLoad) {
  const api = createApiClient({ baseUrl: server.origin, getKey: () => 'tully_testkey', onUnauthorized: () => {} })
  const loading = ref(false)
  return createAutomationStore({
    api, loading, t, keyedLoad,
    watchRun: options => watchRun({ ...options, url: ws.url }),
  })
}

beforeAll(async () => {
  server = await startServer()
  ws = await startWsServer()
  for (const [path, name] of [
    ['/api/automation/job-apply', 'jobApply'], ['/api/automation/job-apply/schedule', 'jobApplySchedule'],
    ['/api/automation/email-response', 'email'], ['/api/automation/email-response/schedule', 'emailSchedule'],
  ] as const) route('POST', path, request => ({ reply: name, echo: bodyOf(request) }))
  route('POST', '/api/automation/scrape', () => failedRun)
  route('POST', '/api/automation/scrape/schedule', request => run('run-sched-1', { status: 'pending', input: { ...bodyOf(request) } }))
  route('GET', '/api/automation/runs', () => [run('run-listed-1'), { id: 'short' }, failedRun])
  route('GET', '/api/automation/runs/run-running-1', () => run('run-running-1'))
  route('GET', '/api/automation/runs/run-failed-1', () => failedRun)
  route('GET', '/api/automation/runs/a%2Fb-slashed', () => run('a/b-slashed'))
  route('GET', '/api/automation/runs/run-broken-1', () => ({ id: 'run-broken-1', status: 'running' }))
  route('POST', '/api/automation/runs/run-running-1/cancel', () => run('run-running-1', { status: 'cancelled', aborted: true }))
  route('GET', '/api/automation/capabilities', () => ({
    summary: { total: 2, configured: 1, liveUpdatesAvailable: 'many' },
    capabilities: [
      { id: 'scrape_studios', name: 'Studios', category: 'scrape', target: 'studios', configured: true, enabled: true, issues: [], manualRunAvailable: true },
      { id: 'scrape_jobs_grackle', category: 'scrape', target: 'jobs_grackle', configured: false, issues: [{ code: 'portal_disabled', portalName: 'GrackleHQ' }, { portalId: 'x' }] },
      { name: 'no id', category: 'scrape' },
    ],
    runtime: { ready: false, checkedAt: '2026-03-01T10:00:00.000Z', node: { ok: true, path: '/usr/bin/node', version: '22.1.0' }, browser: { ok: false, path: '', code: 'browser_missing', message: 'Install chromium.' } },
  }))
  server.on('GET', '/api/automation/verify/context', (_request, response) => sendJson(response, 200, { resumeId: 'r-1' }))
})
afterAll(async () => {
  await server.close()
  await ws.close()
})
beforeEach(() => {
  server.requests.length = 0
  ws.received.length = 0
  failing = new Map()
})

describe('automation store: triggers and schedules', () => {
  it.each([
    ['triggerJobApply', '/api/automation/job-apply'],
    ['scheduleJobApply', '/api/automation/job-apply/schedule'],
    ['triggerEmailResponse', '/api/automation/email-response'],
    ['scheduleEmailResponse', '/api/automation/email-response/schedule'],
  ] as const)('%s posts the body to %s and answers the reply', async (name, path) => {
    const reply = await store()[name]({ jobUrl: 'https://studio.test/jobs/1', resumeId: 'r-1' })
    expect(reply.echo).toEqual({ jobUrl: 'https://studio.test/jobs/1', resumeId: 'r-1' })
    expect(server.requests.map(r => `${r.method} ${r.url}`)).toEqual([`POST ${path}`])
  })

  it('answers a failed scrape run as the run it is, not as a failed call', async () => {
    // The run's own `error` member says the scrape failed; the call itself succeeded.
    const reply = await store().triggerScrape({ target: 'studios' })
    expect(reply).toMatchObject({ id: 'run-failed-1', status: 'error', timedOut: true, exitCode: 137 })
  })

  it('answers the scheduled run with its input', async () => {
    const reply = await store().scheduleScrape({ target: 'jobs_grackle', runAt: '2026-03-02T08:00:00.000Z' })
    expect(reply).toMatchObject({ status: 'pending', input: { target: 'jobs_grackle', runAt: '2026-03-02T08:00:00.000Z' } })
  })

  it.each([
    ['triggerJobApply', 'POST /api/automation/job-apply', 'jobApply.triggerFailed'],
    ['scheduleJobApply', 'POST /api/automation/job-apply/schedule', 'jobApply.scheduleFailed'],
    ['triggerEmailResponse', 'POST /api/automation/email-response', 'emailResponse.triggerFailed'],
    ['scheduleEmailResponse', 'POST /api/automation/email-response/schedule', 'emailResponse.scheduleFailed'],
    ['triggerScrape', 'POST /api/automation/scrape', 'scrape.triggerFailed'],
    ['scheduleScrape', 'POST /api/automation/scrape/schedule', 'scrape.scheduleFailed'],
  ] as const)('%s fails with its catalogue text and the status, never the stack\'s text', async (name, routeName, key) => {
    failing.set(routeName, 422)
    const failure = await store()[name]({ target: 'studios' }).catch((error: unknown) => error)
    expect(failure).toBeInstanceOf(AutomationRequestError)
    expect((failure as AutomationRequestError).message).toBe(`t(automationErrors.${key})`)
    expect((failure as AutomationRequestError).status).toBe(422)
  })
})

describe('automation store: runs', () => {
  it('reads one run, also a failed one, and puts a slashed id into one segment', async () => {
    const automation = store()
    expect(await automation.getRun(' run-running-1 ')).toMatchObject({ id: 'run-running-1', progress: 40, currentStep: 2 })
    expect(await automation.getRun('run-failed-1')).toMatchObject({ status: 'error', error: { code: 'AUTOMATION_TIMEOUT', message: 'Timed out after 90 s.' } })
    expect((await automation.getRun('a/b-slashed')).id).toBe('a/b-slashed')
  })

  it.each([
    ['an unknown run', 'run-missing-1', 404],
    ['a record without type or timestamps', 'run-broken-1', undefined],
  ])('fails on %s with the fetch text, keeping the stack\'s status', async (_case, id, status) => {
    const failure = await store().getRun(id).catch((error: unknown) => error) as AutomationRequestError
    expect(failure.message).toBe('t(automationErrors.runs.fetchOneFailed)')
    expect(failure.status).toBe(status)
  })

  it('lists runs with only the chosen filters, dropping unreadable records', async () => {
    const automation = store()
    expect((await automation.getRuns()).map(r => r.id)).toEqual(['run-listed-1', 'run-failed-1'])
    await automation.getRuns({ type: 'scrape' })
    await automation.getRuns({ type: 'email', status: 'cancelled' })
    expect(server.requests.map(r => r.url)).toEqual([
      '/api/automation/runs', '/api/automation/runs?type=scrape', '/api/automation/runs?type=email&status=cancelled',
    ])
  })

  it('reads a list body that is not a list as no runs', async () => {
    server.on('GET', '/api/automation/runs', (_request, response) => sendJson(response, 200, { runs: [run('run-listed-1')] }))
    try {
      expect(await store().getRuns()).toEqual([])
    }
    finally {
      route('GET', '/api/automation/runs', () => [run('run-listed-1'), { id: 'short' }, failedRun])
    }
  })

  it('cancels a run and answers the cancelled record', async () => {
    const cancelled = await store().cancelRun('run-running-1')
    expect(cancelled).toMatchObject({ status: 'cancelled', aborted: true })
    expect(server.requests.map(r => `${r.method} ${r.url}`)).toEqual(['POST /api/automation/runs/run-running-1/cancel'])
  })

  it('keeps the loading flag raised until the last overlapping call ends, failed or not', async () => {
    const automation = store()
    failing.set('GET /api/automation/runs', 500)
    const list = automation.getRuns().catch(() => 'failed')
    const one = automation.getRun('run-running-1')
    expect(automation.loading.value).toBe(true)
    expect(await list).toBe('failed')
    await one
    expect(automation.loading.value).toBe(false)
  })
})

describe('automation store: capabilities and verification context', () => {
  it('reads the audit with wrong-typed members as empty values and the runtime readiness', async () => {
    const audit = await store().getRpaCapabilities()
    expect(audit.summary).toEqual({ total: 2, configured: 1, liveUpdatesAvailable: 0 })
    expect(audit.capabilities.map(c => c.id)).toEqual(['scrape_studios', 'scrape_jobs_grackle'])
    expect(audit.capabilities[1]).toMatchObject({ name: 'scrape_jobs_grackle', enabled: false, issues: [{ code: 'portal_disabled', portalName: 'GrackleHQ' }] })
    expect(audit.runtime).toMatchObject({ ready: false, browser: { ok: false, code: 'browser_missing', message: 'Install chromium.' }, playwrightCore: { ok: false, path: '' } })
  })

  it('names the résumé of the verification context, and nothing when the call fails or holds none', async () => {
    expect(await store().getVerifyContext()).toEqual({ resumeId: 'r-1' })
    server.on('GET', '/api/automation/verify/context', (_request, response) => sendJson(response, 200, { resumeId: '' }))
    expect(await store().getVerifyContext()).toEqual({})
    server.on('GET', '/api/automation/verify/context', (_request, response) => sendText(response, 500, 'boom'))
    expect(await store().getVerifyContext()).toEqual({})
  })
})

describe('automation store: keyed loads', () => {
  it('loads under the fixed keys, the list reloading when a filter changes', async () => {
    const calls: Array<{ key: string, watch: number }> = []
    const loads: Array<() => Promise<unknown>> = []
    const automation = store(((key: string | (() => string), fetcher: () => Promise<unknown>, options?: { watch?: unknown[] }) => {
      calls.push({ key: typeof key === 'function' ? key() : key, watch: options?.watch?.length ?? 0 })
      loads.push(fetcher)
    }) as unknown as KeyedLoad)
    const filters = ref<{ status?: 'running' }>({})
    automation.fetchRuns(filters)
    automation.fetchRun('run-running-1')
    automation.fetchRpaCapabilities()
    expect(calls).toEqual([
      { key: 'automation-runs-list', watch: 2 }, { key: 'automation-run-run-running-1', watch: 0 },
      { key: 'automation-rpa-capabilities', watch: 0 },
    ])
    filters.value = { status: 'running' }
    await loads[0]!()
    expect(server.requests.map(r => r.url)).toEqual(['/api/automation/runs?status=running'])
  })
})

describe('automation store: live channel', () => {
  it('passes only valid events of the watched run to the listener, and unsubscribes', async () => {
    const frame = { protocolVersion: '1.0', runId: 'run-live-01', timestamp: '2026-03-01T10:00:00.000Z', eventType: 'progress', action: 'open', status: 'running' }
    ws.onConnection((socket) => {
      socket.on('message', () => {
        socket.send(JSON.stringify({ ...frame, sequence: 0, runId: 'run-other-1' }))
        socket.send(JSON.stringify({ ...frame, sequence: 1, protocolVersion: '2.0' }))
        socket.send(JSON.stringify({ ...frame, sequence: 2, step: 1, totalSteps: 4 }))
      })
    })
    const events: RunEvent[] = []
    let stop = () => {}
    await new Promise<void>((resolve) => {
      stop = store().subscribeToRun(' run-live-01 ', (event) => {
        events.push(event)
        resolve()
      })
    })
    stop()
    await untilReceived(ws, 2)
    expect(events.map(e => e.sequence)).toEqual([2])
    expect(ws.received).toEqual([{ type: 'subscribe', runId: 'run-live-01' }, { type: 'unsubscribe', runId: 'run-live-01' }])
  })
})
