// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import * as automationChannel from '~/utils/transport/automationChannel'
import { lazyRunWatch } from '~/utils/transport/lazyRunWatch'
import type { RunEvent } from '~/utils/records/runs/runEvents'
import { startWsServer, untilReceived, type TestWsServer } from '../../support/wsServer'

let server: TestWsServer
beforeAll(async () => { server = await startWsServer() })
afterAll(() => server.close())
beforeEach(() => { server.received.length = 0 })

const event = { protocolVersion: '1.0', runId: 'run-12345', sequence: 0, timestamp: '2026-12-15T20:00:00.000Z', eventType: 'progress', action: 'Open page', status: 'running' }

describe('run channel loaded on first use', () => {
  it('subscribes once the channel has loaded, hands on events and unsubscribes', async () => {
    server.onConnection(socket => socket.on('message', () => socket.send(JSON.stringify(event))))
    const events: RunEvent[] = []
    let stop = () => {}
    await new Promise<void>((resolve) => {
      stop = lazyRunWatch(server.url)({ runId: 'run-12345', onEvent: (received) => { events.push(received); resolve() } })
    })
    expect(events).toMatchObject([{ sequence: 0, action: 'Open page' }])
    stop()
    await untilReceived(server, 2)
    expect(server.received).toEqual([{ type: 'subscribe', runId: 'run-12345' }, { type: 'unsubscribe', runId: 'run-12345' }])
  })

  it('opens no socket when stopped before the channel arrives', async () => {
    let arrive: (module: typeof automationChannel) => void = () => {}
    let opened = 0
    const watch = lazyRunWatch(server.url, () => new Promise(resolve => { arrive = resolve }))
    const stop = watch({ runId: 'run-12345', onEvent: () => {}, createSocket: (url) => { opened += 1; return new WebSocket(url) } })
    stop()
    arrive(automationChannel)
    await new Promise(resolve => setTimeout(resolve, 20))
    expect(opened).toBe(0)
  })

  it('reports a channel that cannot load as a connection error', async () => {
    const statuses: string[] = []
    lazyRunWatch(server.url, () => Promise.reject(new Error('chunk failed')))({ runId: 'run-12345', onEvent: () => {}, onStatus: status => statuses.push(status) })
    await expect.poll(() => statuses).toEqual(['error'])
  })
})
