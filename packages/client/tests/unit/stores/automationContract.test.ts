// @vitest-environment node
// The automation store and the run stream against the real stack: every record and event the stack sends passes the
// client's readers, a scheduled run is listed, followed with its stored events replayed, and cancelled live.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { WebSocket as NodeSocket } from 'ws'
import { AutomationRequestError, createAutomationStore, type KeyedLoad } from '~/stores/automation'
import { createRunStream } from '~/utils/pages/automation/runStream'
import type { RunEvent } from '~/utils/records/runs/runEvents'
import { createApiClient } from '~/utils/transport/apiClient'
import { initAuth } from '~/utils/transport/auth'
import { watchRun } from '~/utils/transport/automationChannel'
import { hasStackBinary, startStack, type RunningStack } from '../support/realStack'

// The development client's origin, which the stack admits for WebSocket upgrades.
const CLIENT_ORIGIN = 'http://127.0.0.1:3001'

async function until(check: () => boolean, what: string) {
  for (let attempt = 0; attempt < 200; attempt++) {
    if (check()) return
    await new Promise(resolve => setTimeout(resolve, 25))
  }
  throw new Error(`timed out waiting for ${what}`)
}

// The first capability check launches the browser: on a busy machine that alone can take several seconds.
describe.skipIf(!hasStackBinary)('automation store against the real stack', { timeout: 60_000 }, () => {
  let stack: RunningStack
  let key: string | null = null
  let store: ReturnType<typeof createAutomationStore>

  beforeAll(async () => {
    stack = await startStack()
    const api = createApiClient({ baseUrl: stack.origin, getKey: () => key, onUnauthorized: () => { key = null } })
    key = (await initAuth(api, stack.setupToken, 'Failed to init auth')).apiKey ?? null
    const wsUrl = `${stack.origin.replace('http:', 'ws:')}/api/ws/automation`
    store = createAutomationStore({
      api, loading: ref(false), t: k => k, keyedLoad: (() => undefined) as unknown as KeyedLoad,
      watchRun: options => watchRun({
        ...options, url: wsUrl,
        createSocket: url => new NodeSocket(url, { origin: CLIENT_ORIGIN }) as unknown as WebSocket,
      }),
    })
  }, 60_000)
  afterAll(() => stack?.stop())

  const schedule = () => store.scheduleScrape({ target: 'studios', runAt: new Date(Date.now() + 3_600_000).toISOString() })

  it('reads the capability audit with the scrape targets in order', async () => {
    const audit = await store.getRpaCapabilities()
    expect(audit.capabilities.filter(c => c.category === 'scrape').map(c => c.target)).toEqual([
      'studios', 'jobs_hitmarker', 'jobs_grackle', 'jobs_workwithindies', 'jobs_remotegamejobs', 'jobs_gamesjobsdirect',
      'jobs_pocketgamer',
    ])
    expect(audit.summary.total).toBe(audit.capabilities.length)
  })

  it('reads a scheduled run, lists it by its filters and tells a missing run by its status', async () => {
    const scheduled = await schedule()
    const run = await store.getRun(String(scheduled.id))
    expect(run).toMatchObject({ type: 'scrape', status: 'pending', input: { target: 'studios' }, timedOut: false, aborted: false })
    expect((await store.getRuns({ status: 'pending', type: 'scrape' })).map(r => r.id)).toContain(run.id)
    expect((await store.getRuns({ type: 'email' })).map(r => r.id)).not.toContain(run.id)
    const missing = await store.getRun('00000000-0000-4000-8000-000000000000').catch((error: unknown) => error)
    expect(missing).toBeInstanceOf(AutomationRequestError)
    expect((missing as AutomationRequestError).status).toBe(404)
    await store.cancelRun(run.id)
  })

  it('replays the stored events to a subscriber, then follows the run live to its cancellation', async () => {
    const scheduled = await schedule()
    const runId = String(scheduled.id)
    const events: RunEvent[] = []
    const stop = store.subscribeToRun(runId, event => events.push(event))
    try {
      await until(() => events.length >= 1, 'the replayed first event')
      expect(events[0]).toMatchObject({ runId, sequence: 0, eventType: 'progress', status: 'pending' })
      await store.cancelRun(runId)
      await until(() => events.some(e => e.eventType === 'progress' && e.status === 'cancelled'), 'the cancellation event')
      expect(events.map(e => e.sequence)).toEqual(events.map((_, index) => index))
    }
    finally {
      stop()
    }
  })

  it('drives the run stream from loading to a cancelled run that is no longer followed', async () => {
    const scheduled = await schedule()
    const runId = String(scheduled.id)
    const stream = createRunStream({ getRun: store.getRun, subscribe: store.subscribeToRun })
    await stream.start(runId)
    expect(stream.state.value).toBe('loading')
    expect(stream.isStreaming.value).toBe(true)
    await until(() => stream.events.value.length >= 1, 'the replayed event')
    const cancelled = await store.cancelRun(runId)
    expect(cancelled).toMatchObject({ status: 'cancelled', aborted: true, error: { code: 'AUTOMATION_CANCELLED' } })
    await until(() => stream.run.value?.status === 'cancelled', 'the streamed cancellation')
    expect(stream.state.value).toBe('idle')
    expect(stream.isStreaming.value).toBe(false)
    await expect(store.cancelRun(runId)).rejects.toMatchObject({ status: 409 })
  })
})
