// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { watchRun } from '~/utils/transport/automationChannel'
import { CHAT_CLOSED_EARLY, CHAT_CONNECTION_FAILED, streamChatOverSocket } from '~/utils/transport/chatChannel'
import { createInterviewChannel } from '~/utils/transport/interviewChannel'
import type { RunEvent } from '~/utils/records/runs/runEvents'
import { websocketUrl } from '~/utils/transport/websocketUrl'
import { startWsServer, untilReceived, type TestWsServer } from '../../support/wsServer'

let server: TestWsServer
beforeAll(async () => { server = await startWsServer() })
afterAll(() => server.close())
beforeEach(() => { server.received.length = 0 })

const send = (socket: { send: (data: string) => void }, frame: unknown) => socket.send(JSON.stringify(frame))

describe('websocketUrl', () => {
  it.each([
    [{ wsBase: 'ws://127.0.0.1:3000' }, 'tullyforge://localhost/', 'ws://127.0.0.1:3000/api/ws/chat'],
    [{ wsBase: 'wss://host.test/' }, 'http://x.test/', 'wss://host.test/api/ws/chat'],
    [{ apiBase: 'http://127.0.0.1:3000' }, 'https://tullyforge.localhost/', 'wss://127.0.0.1:3000/api/ws/chat'],
    [{ wsBase: '  ', apiBase: 'https://api.test/' }, 'http://127.0.0.1:3001/', 'ws://api.test/api/ws/chat'],
    [{}, 'http://127.0.0.1:3001/jobs', 'ws://127.0.0.1:3001/api/ws/chat'],
    [{}, 'https://app.test/jobs', 'wss://app.test/api/ws/chat'],
  ])('%j on %s', (config, page, expected) => {
    expect(websocketUrl('/api/ws/chat', config, page)).toBe(expected)
  })
})

describe('chat channel', () => {
  it('sends the message, streams chunks, reports the session at once and resolves on stream_end', async () => {
    server.onConnection((socket) => {
      socket.on('message', () => {
        send(socket, { type: 'stream_chunk', chunk: 'Hel', sessionId: 's-1' })
        socket.send('not json {')
        send(socket, { type: 'unknown_type', chunk: 'x' })
        send(socket, { type: 'stream_chunk', chunk: '' })
        send(socket, { type: 'stream_chunk', chunk: 'lo' })
        send(socket, { type: 'stream_end' })
      })
    })
    const chunks: string[] = []
    const sessions: string[] = []
    const result = await streamChatOverSocket({
      url: server.url, content: 'Hi', sessionId: null, onChunk: c => chunks.push(c), onSessionId: s => sessions.push(s),
    })
    expect(server.received).toEqual([{ content: 'Hi', sessionId: null }])
    expect(result).toEqual({ reply: 'Hello', sessionId: 's-1' })
    expect(chunks).toEqual(['Hel', 'lo'])
    expect(sessions).toEqual(['s-1'])
  })

  it('fails with closed-early after two chunks without stream_end, the chunks already handed on', async () => {
    server.onConnection((socket) => {
      socket.on('message', () => {
        send(socket, { type: 'stream_chunk', chunk: 'a' })
        send(socket, { type: 'stream_chunk', chunk: 'b' }, )
        setImmediate(() => socket.close())
      })
    })
    const chunks: string[] = []
    await expect(streamChatOverSocket({ url: server.url, content: 'x', onChunk: c => chunks.push(c) })).rejects.toThrow(CHAT_CLOSED_EARLY)
    expect(chunks).toEqual(['a', 'b'])
  })

  it('takes the stored reply\'s id, time, provider and model from stream_end when they are texts', async () => {
    server.onConnection(socket => socket.on('message', () => {
      send(socket, { type: 'stream_chunk', chunk: 'Hi', sessionId: 's-2' })
      send(socket, { type: 'stream_end', sessionId: 's-2', id: 'm-9', timestamp: '2026-03-02T10:00:00.000Z', provider: 'local', model: 7, content: 'ignored' })
    }))
    await expect(streamChatOverSocket({ url: server.url, content: 'x' })).resolves.toEqual({
      reply: 'Hi', sessionId: 's-2', id: 'm-9', timestamp: '2026-03-02T10:00:00.000Z', provider: 'local',
    })
  })

  it.each([
    [{ type: 'error', message: 'Model not loaded' }, 'Model not loaded'],
    [{ type: 'error', message: '   ' }, 'AI streaming error'],
  ])('fails with the error frame %j', async (frame, expected) => {
    server.onConnection(socket => socket.on('message', () => send(socket, frame)))
    await expect(streamChatOverSocket({ url: server.url, content: 'x' })).rejects.toThrow(expected)
  })

  it('fails with connection-failed when nothing listens', async () => {
    await expect(streamChatOverSocket({ url: 'ws://127.0.0.1:9/api/ws/chat', content: 'x' })).rejects.toThrow(CHAT_CONNECTION_FAILED)
  })
})

describe('automation channel', () => {
  const valid = { protocolVersion: '1.0', runId: 'run-12345', sequence: 0, timestamp: '2026-01-01T00:00:00.000Z' }

  it('subscribes, passes valid events only, and unsubscribes when stopped', async () => {
    server.onConnection((socket) => {
      socket.once('message', () => {
        send(socket, { ...valid, protocolVersion: '2.0', eventType: 'progress', action: 'x', status: 'running' })
        send(socket, { ...valid, runId: 'run-123', eventType: 'progress', action: 'x', status: 'running' })
        send(socket, { ...valid, eventType: 'progress', action: '  ', status: 'running' })
        send(socket, { ...valid, sequence: 1.5, eventType: 'progress', action: 'x', status: 'running' })
        send(socket, { ...valid, timestamp: 'yesterday', eventType: 'progress', action: 'x', status: 'running' })
        send(socket, { ...valid, eventType: 'error', error: { code: 'OOPS', message: 'x' } })
        send(socket, { ...valid, sequence: 1, eventType: 'progress', action: ' Open page ', status: 'running', step: 1, totalSteps: 3 })
        send(socket, { ...valid, sequence: 2, eventType: 'result', result: { success: true, error: null } })
        send(socket, { ...valid, sequence: 3, eventType: 'error', error: { code: 'AUTOMATION_TIMEOUT', message: ' Timed out ', details: { after: 90 } } })
      })
    })
    const events: RunEvent[] = []
    let stop = () => {}
    await new Promise<void>((resolve) => {
      stop = watchRun({ url: server.url, runId: 'run-12345', onEvent: (event) => {
        events.push(event)
        if (events.length === 3) resolve()
      } })
    })
    expect(events.map(event => event.sequence)).toEqual([1, 2, 3])
    expect(events[0]).toMatchObject({ eventType: 'progress', action: 'Open page', step: 1, totalSteps: 3 })
    expect(events[1]).toMatchObject({ eventType: 'result', result: { success: true, error: null, screenshots: [], artifacts: [], steps: [] } })
    expect(events[2]).toMatchObject({ eventType: 'error', error: { code: 'AUTOMATION_TIMEOUT', message: ' Timed out ' } })
    stop()
    stop()
    await untilReceived(server, 2)
    expect(server.received).toEqual([{ type: 'subscribe', runId: 'run-12345' }, { type: 'unsubscribe', runId: 'run-12345' }])
  })
})

describe('interview channel', () => {
  it('submits an answer and returns the feedback of the same session', async () => {
    server.onConnection((socket) => {
      socket.on('message', (data) => {
        const { sessionId } = JSON.parse(data.toString())
        send(socket, { type: 'response_feedback', sessionId: 'other', feedback: 'wrong session' })
        send(socket, { type: 'response_feedback', sessionId, feedback: { score: 80 }, isComplete: 'yes' })
      })
    })
    const channel = createInterviewChannel({ url: server.url })
    const feedback = await channel.submit('sess-1', 'My answer')
    expect(server.received).toEqual([{ type: 'submit_response', sessionId: 'sess-1', content: 'My answer' }])
    expect(feedback).toEqual({ sessionId: 'sess-1', feedback: { score: 80 }, error: null, questionIndex: 0, isComplete: false, responseIndex: 0 })
    expect(channel.connected.value).toBe(true)
    channel.open()
    channel.close()
    expect(channel.connected.value).toBe(false)
  })

  it('treats feedback that does not arrive in time as not delivered', async () => {
    server.onConnection(() => {})
    const channel = createInterviewChannel({ url: server.url, feedbackTimeoutMs: 100 })
    expect(await channel.submit('sess-2', 'answer')).toBeUndefined()
    channel.close()
  })

  it('reports a socket that never opens as not delivered', async () => {
    const channel = createInterviewChannel({ url: 'ws://127.0.0.1:9/api/ws/interview', openTimeoutMs: 200 })
    expect(await channel.submit('sess-3', 'answer')).toBeUndefined()
    expect(channel.connected.value).toBe(false)
  })
})
