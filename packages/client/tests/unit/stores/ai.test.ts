// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import type { WebSocket } from 'ws'
import { createAiStore } from '~/stores/ai'
import { createStudiosStore } from '~/stores/studios'
import type { ChatMessage } from '~/utils/chatMessages'
import { createApiClient } from '~/utils/transport/apiClient'
import { streamChatOverSocket } from '~/utils/transport/chatChannel'
import { testI18n } from '../components/support/i18n'
import { sendJson, startServer, type TestServer } from '../support/httpServer'
import { startWsServer, type TestWsServer } from '../support/wsServer'

let http: TestServer
let ws: TestWsServer
let toasts: Array<[string, string]>
let chatReply: (body: Record<string, unknown>) => [number, unknown]
let releaseAnalysis: Array<() => void>

const { t } = testI18n().global
const translate = (key: string, values?: Record<string, unknown>) => t(key, values ?? {})
const send = (socket: WebSocket, frame: unknown) => socket.send(JSON.stringify(frame))
const chatRequests = () => http.requests.filter(r => r.url === '/api/ai/chat').map(r => JSON.parse(r.body.toString()))

function aiStore(route = { path: '/ai/chat', name: 'ai-chat', params: {}, query: {} }) {
  const loading = ref(false)
  const store = createAiStore({
    api: createApiClient({ baseUrl: http.origin, getKey: () => 'tully_testkey', onUnauthorized: () => {} }),
    messages: ref<ChatMessage[]>([]), sessionId: ref('first-session'), streaming: ref(false), streamingContent: ref(''),
    loading, handledActions: ref<string[]>([]),
    t: translate,
    toast: { success: (m: unknown) => { toasts.push(['success', String(m)]); return '' }, error: (m: unknown) => { toasts.push(['error', String(m)]); return '' } },
    streamChat: options => streamChatOverSocket({ ...options, url: ws.url }),
    currentRoute: () => route,
    workspace: () => ({ resumes: [{ id: 'r-1', name: 'Gameplay CV' }], jobs: [] }),
  })
  return store
}

/** The server's side of one chat socket: the frames it answers the request with, then optionally a close. */
function streamWith(frames: unknown[], close = false) {
  ws.onConnection(socket => socket.once('message', () => {
    for (const frame of frames) send(socket, frame)
    if (close) setImmediate(() => socket.close())
  }))
}

beforeAll(async () => {
  http = await startServer()
  ws = await startWsServer()
  http.on('POST', '/api/ai/chat', (req, res) => {
    const [status, body] = chatReply(JSON.parse(req.body.toString()))
    sendJson(res, status, body)
  })
  http.on('POST', '/api/ai/analyze-resume', (_req, res) => { releaseAnalysis.push(() => sendJson(res, 200, { score: 80 })) })
  http.on('POST', '/api/ai/match-jobs', (_req, res) => sendJson(res, 500, { error: 'internal', message: 'provider said: key sk-123 rejected' }))
  http.on('POST', '/api/ai/automation-action', (req, res) => {
    const body = JSON.parse(req.body.toString())
    if (body.jobUrl === 'https://jobs.test/no-run') return sendJson(res, 200, { ok: true })
    sendJson(res, 200, { runId: 'run-42' })
  })
  http.on('GET', '/api/ai/models', (_req, res) => sendJson(res, 200, { providers: [] }))
  http.on('GET', '/api/ai/usage', (_req, res) => sendJson(res, 502, { error: 'ai_provider_failed', message: 'x' }))
})
afterAll(async () => {
  await http.close()
  await ws.close()
})
beforeEach(() => {
  http.requests.length = 0
  ws.received.length = 0
  toasts = []
  releaseAnalysis = []
  chatReply = () => [200, { message: 'From HTTP', sessionId: 'http-session', id: 'h-1', provider: 'openai', model: 'gpt-4o-mini' }]
})

describe('sendMessage', () => {
  it('streams a reply, keeps it trimmed with who answered, follows the session id and sends no HTTP request', async () => {
    streamWith([
      { type: 'stream_chunk', chunk: '  \n Hel', sessionId: 'stack-session' },
      { type: 'stream_chunk', chunk: 'lo there \n' },
      { type: 'stream_end', sessionId: 'stack-session', id: 'm-7', timestamp: '2026-03-02T10:00:00.000Z', provider: 'local', model: 'llama3.2' },
    ])
    const store = aiStore()
    const reply = await store.sendMessage('  Hi Tully  ', 'chat-page')
    expect(ws.received).toEqual([{ content: 'Hi Tully', sessionId: 'first-session' }])
    expect(reply).toEqual({ id: 'm-7', role: 'assistant', content: 'Hello there', timestamp: '2026-03-02T10:00:00.000Z', sessionId: 'stack-session', provider: 'local', model: 'llama3.2' })
    expect(store.messages.value.map(m => [m.role, m.content])).toEqual([
      ['assistant', t('aiChatCommon.greeting')], ['user', 'Hi Tully'], ['assistant', 'Hello there'],
    ])
    expect(store.sessionId.value).toBe('stack-session')
    expect(chatRequests()).toEqual([])
    expect([store.loading.value, store.streaming.value, store.streamingContent.value]).toEqual([false, false, ''])
    expect(toasts).toEqual([])
  })

  it.each([
    ['a blank stream', [{ type: 'stream_chunk', chunk: '   ' }, { type: 'stream_end' }], false],
    ['an error frame', [{ type: 'stream_chunk', chunk: 'half' }, { type: 'error', message: 'OpenAI rejected the API key.' }], false],
    ['a close before the end', [{ type: 'stream_chunk', chunk: 'half', sessionId: 'ws-session' }], true],
  ])('falls back to HTTP with the page context after %s', async (_name, frames, close) => {
    streamWith(frames, close)
    const store = aiStore({ path: '/resume/build', name: 'resume-build', params: {}, query: { resumeId: 'r-1' } })
    const reply = await store.sendMessage('Improve it', 'floating-widget')
    const [request] = chatRequests()
    expect(request.message).toBe('Improve it')
    expect(request.context).toMatchObject({
      source: 'floating-widget', domain: 'resume', route: { path: '/resume/build', query: { resumeId: 'r-1' } },
      state: { hasResumes: true, resumeCount: 1 }, entity: { type: 'resume', id: 'r-1', label: 'Gameplay CV' },
    })
    expect(reply).toMatchObject({ id: 'h-1', content: 'From HTTP', sessionId: 'http-session', provider: 'openai', model: 'gpt-4o-mini' })
    expect(store.sessionId.value).toBe('http-session')
    expect(toasts).toEqual([])
  })

  it('sends the session id the stream announced before it failed', async () => {
    streamWith([{ type: 'stream_chunk', chunk: 'x', sessionId: 'announced' }], true)
    chatReply = () => [200, { message: 'ok' }]
    const store = aiStore()
    await store.sendMessage('Hello')
    expect(chatRequests()[0].sessionId).toBe('announced')
    expect(store.messages.value.at(-1)).toMatchObject({ content: 'ok', sessionId: 'announced' })
  })

  it.each([
    ['a failed request', () => [502, { error: 'ai_provider_failed', message: 'OpenAI rejected the API key.' }]],
    ['a blank message', () => [200, { message: '   ', sessionId: 'x' }]],
    ['a message that is not a text', () => [200, { message: { text: 'hi' } }]],
  ] as const)('shows the failure texts after %s, keeping the user\'s message', async (_name, answer) => {
    streamWith([{ type: 'stream_end' }])
    chatReply = answer as typeof chatReply
    const store = aiStore()
    expect(await store.sendMessage('Help me')).toBeNull()
    expect(toasts).toEqual([['error', 'Chat request failed. Please try again.']])
    expect(store.messages.value.slice(1).map(m => [m.role, m.content])).toEqual([
      ['user', 'Help me'], ['assistant', 'I hit an error processing that request. Please try again.'],
    ])
    expect(store.loading.value).toBe(false)
  })

  it('ignores a blank message', async () => {
    const store = aiStore()
    expect(await store.sendMessage('  \n ')).toBeNull()
    expect(store.messages.value).toHaveLength(1)
  })
})

describe('clearMessages', () => {
  it('leaves the greeting alone under a new session id', async () => {
    streamWith([{ type: 'stream_chunk', chunk: 'Hi' }, { type: 'stream_end' }])
    const store = aiStore()
    await store.sendMessage('Hello')
    store.clearMessages()
    expect(store.messages.value.map(m => [m.role, m.content])).toEqual([['assistant', t('aiChatCommon.greeting')]])
    expect(store.sessionId.value).not.toBe('first-session')
    expect(store.sessionId.value).toMatch(/^[0-9a-f-]{36}$/)
  })
})

describe('job-apply proposals', () => {
  const proposal = 'Ready. {"action":"job_apply","jobUrl":"https://jobs.test/1","resumeId":"r-1"}'

  it('proposes the action and sends nothing until the user starts it', async () => {
    streamWith([{ type: 'stream_chunk', chunk: proposal }, { type: 'stream_end' }])
    const store = aiStore()
    const reply = (await store.sendMessage('Apply for me'))!
    await new Promise(resolve => setTimeout(resolve, 50))
    expect(http.requests.filter(r => r.url === '/api/ai/automation-action')).toEqual([])
    const action = store.proposedJobApply(reply)!
    expect(action).toEqual({ action: 'job_apply', jobUrl: 'https://jobs.test/1', resumeId: 'r-1' })

    expect(await store.startJobApplyFromChat(reply.id, action)).toBe('run-42')
    expect(http.requests.filter(r => r.url === '/api/ai/automation-action').map(r => JSON.parse(r.body.toString())))
      .toEqual([{ action: 'job_apply', jobUrl: 'https://jobs.test/1', resumeId: 'r-1' }])
    expect(toasts).toEqual([['success', 'Job apply automation started (run run-42).']])
    expect(store.messages.value.at(-1)!.content).toBe('Job apply automation started (run run-42). View automation runs: /automation/runs')
    expect(store.proposedJobApply(reply)).toBeUndefined()
  })

  it('reports a start without a run id and keeps the proposal; a dismissed one is gone', async () => {
    const store = aiStore()
    const message: ChatMessage = { id: 'm-1', role: 'assistant', content: proposal, timestamp: '' }
    expect(await store.startJobApplyFromChat('m-1', { action: 'job_apply', jobUrl: 'https://jobs.test/no-run', resumeId: 'r-1', jobId: 'j-1' })).toBeNull()
    expect(toasts).toEqual([['error', 'Could not start job apply automation from chat.']])
    expect(store.proposedJobApply(message)).toBeDefined()
    store.dismissJobApply('m-1')
    expect(store.proposedJobApply(message)).toBeUndefined()
    expect(store.proposedJobApply({ ...message, id: 'u-1', role: 'user' })).toBeUndefined()
  })
})

describe('one-shot analyses and the AI pages\' reads', () => {
  it('keeps ai-loading raised until the last of two overlapping analyses ends', async () => {
    const store = aiStore()
    const first = store.analyzeResume('r-1')
    const second = store.analyzeResume('r-2')
    while (releaseAnalysis.length < 2) await new Promise(resolve => setTimeout(resolve, 5))
    releaseAnalysis[0]!()
    await first
    expect(store.loading.value).toBe(true)
    releaseAnalysis[1]!()
    expect(await second).toEqual({ score: 80 })
    expect(store.loading.value).toBe(false)
  })

  it('fails with the catalogue texts, never the server\'s', async () => {
    const store = aiStore()
    await expect(store.matchJobs('r-1')).rejects.toThrow(/^Failed to match jobs$/)
    await expect(store.fetchUsage()).rejects.toThrow(/^Failed to load AI usage metrics\.$/)
    expect(store.loading.value).toBe(false)
  })

  it('asks the stack to probe again only on refresh', async () => {
    const store = aiStore()
    await store.fetchModels()
    await store.fetchModels({ refresh: true })
    expect(http.requests.map(r => r.url)).toEqual(['/api/ai/models', '/api/ai/models?refresh=true'])
  })
})

describe('studios store read', () => {
  it.each([
    ['s-1', { id: 's-1', name: ' Blue Harbor ' }, { id: 's-1', name: 'Blue Harbor' }, undefined],
    ['s-2', { name: 'No id' }, null, 'Invalid studio payload'],
    ['missing', undefined, null, 'Failed to fetch studio'],
  ])('loads %s as the current studio', async (id, body, current, failure) => {
    if (body) http.on('GET', `/api/studios/${id}`, (_req, res) => sendJson(res, 200, body))
    const store = createStudiosStore({
      api: createApiClient({ baseUrl: http.origin, getKey: () => 'k', onUnauthorized: () => {} }), studios: ref([]), currentStudio: ref(null), loading: ref(false), t: key => t(key),
    })
    if (failure) await expect(store.fetchStudio(id)).rejects.toThrow(failure)
    else await store.fetchStudio(id)
    const loaded = store.currentStudio.value
    expect(loaded && { id: loaded.id, name: loaded.name }).toEqual(current)
  })
})
