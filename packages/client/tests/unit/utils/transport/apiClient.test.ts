// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { createApiClient } from '~/utils/transport/apiClient'
import { pathSegment } from '~/utils/transport/apiPaths'
import { checkAuthStatus, initAuth } from '~/utils/transport/auth'
import { getErrorMessage } from '~/utils/errorMessage'
import { sendJson, sendText, startServer, type TestServer } from '../../support/httpServer'

let server: TestServer
let storedKey: string | null
let cleared: number

function client(baseUrl = server.origin) {
  return createApiClient({
    baseUrl,
    getKey: () => storedKey,
    onUnauthorized: () => {
      cleared += 1
      storedKey = null
    },
  })
}

const lastRequest = () => server.requests.at(-1)!

beforeAll(async () => {
  server = await startServer()
  server.on('GET', '/api/jobs', (_req, res) => sendJson(res, 200, [{ id: 'j1', postedAt: '2026-01-02T03:04:05.000Z' }]))
  server.on('GET', '/api/jobs/saved', (_req, res) => sendJson(res, 200, []))
  server.on('POST', '/api/jobs/save', (_req, res) => sendJson(res, 200, { success: true }))
  server.on('GET', '/api/automation/runs/a%2Fb', (_req, res) => sendJson(res, 200, { id: 'a/b' }))
  server.on('GET', '/api/settings', (_req, res) => sendJson(res, 401, { error: 'unauthorized', message: 'Missing or invalid access key' }))
  server.on('GET', '/api/stats/dashboard', (_req, res) => sendJson(res, 422, { error: 'invalid', message: 'Bad field sk-abcdefghijklmnop1234' }))
  server.on('GET', '/api/resumes', (_req, res) => sendText(res, 500, 'Database is locked'))
  server.on('GET', '/api/echo', (req, res) => sendText(res, 200, new URL(req.url, 'http://x').searchParams.get('v') ?? ''))
  server.on('GET', '/api/events', (_req, res) => sendText(res, 200, ': ping\n\nevent: chunk\ndata: {"n":1}\n\ndata: 42\n\n', 'text/event-stream'))
  server.on('GET', '/api/broken', (_req, res) => sendText(res, 200, '{"unterminated', 'application/json'))
})
afterAll(() => server.close())
beforeEach(() => {
  storedKey = null
  cleared = 0
  server.requests.length = 0
})

describe('paths and base', () => {
  it.each([
    ['shipped origin', (o: string) => o],
    ['origin with /api', (o: string) => `${o}/api`],
    ['origin with /api/', (o: string) => `${o}/api/`],
  ])('%s never doubles /api', async (_name, base) => {
    const { data, error } = await client(base(server.origin)).api.jobs.saved.get()
    expect(error).toBeNull()
    expect(data).toEqual([])
    expect(lastRequest().url).toBe('/api/jobs/saved')
  })

  it('sends a path parameter as its own percent-encoded segment', async () => {
    const { data } = await client().api.automation.runs[pathSegment(' a/b ')].get()
    expect(lastRequest().url).toBe('/api/automation/runs/a%2Fb')
    expect(data).toEqual({ id: 'a/b' })
  })
})

describe('query strings and bodies', () => {
  it.each([
    [{ q: 'a b', tags: ['x', 'y'], page: null }, '?q=a%20b&tags=x&tags=y'],
    [{ since: new Date('2026-01-02T03:04:05.000Z') }, '?since=2026-01-02T03%3A04%3A05.000Z'],
    [{ filter: { remote: true } }, `?filter=${encodeURIComponent('{"remote":true}')}`],
    [{ limit: 60, missing: undefined }, '?limit=60'],
  ])('GET query %j', async (query, expected) => {
    await client().api.jobs.get({ query })
    expect(lastRequest().url).toBe(`/api/jobs${expected}`)
  })

  it('sends a record as JSON, text as text/plain, and no body when none is given', async () => {
    await client().api.jobs.save.post({ jobId: 'j1' }, { query: { source: 'x' } })
    expect(lastRequest().url).toBe('/api/jobs/save?source=x')
    expect(lastRequest().headers['content-type']).toBe('application/json')
    expect(JSON.parse(lastRequest().body.toString())).toEqual({ jobId: 'j1' })

    await client().api.jobs.save.post('hello')
    expect(lastRequest().headers['content-type']).toBe('text/plain')
    expect(lastRequest().body.toString()).toBe('hello')

    await client().api.jobs.save.post()
    expect(lastRequest().headers['content-type']).toBeUndefined()
    expect(lastRequest().body.length).toBe(0)
  })

  it('sends a record holding a file as multipart, nested values as JSON text', async () => {
    const file = new File(['RIFF'], 'answer.webm', { type: 'audio/webm' })
    await client().api.jobs.save.post({ audio: file, meta: { lang: 'en' }, tags: ['a', 'b'], items: [{ n: 1 }] })
    const type = lastRequest().headers['content-type'] ?? ''
    expect(type).toMatch(/^multipart\/form-data; boundary=/)
    const form = await new Response(lastRequest().body, { headers: { 'content-type': type } }).formData()
    expect((form.get('audio') as File).name).toBe('answer.webm')
    expect(form.get('meta')).toBe('{"lang":"en"}')
    expect(form.getAll('tags')).toEqual(['a', 'b'])
    expect(form.get('items')).toBe('[{"n":1}]')
  })
})

describe('access key', () => {
  it('carries the bearer header only while a key is stored, read per request', async () => {
    const api = client()
    await api.api.jobs.saved.get()
    expect(lastRequest().headers.authorization).toBeUndefined()
    storedKey = 'tully_abcdefghijklmnopqrstuvwxyz'
    await api.api.jobs.saved.get()
    expect(lastRequest().headers.authorization).toBe('Bearer tully_abcdefghijklmnopqrstuvwxyz')
  })

  it('a 401 clears the key and still resolves with the error', async () => {
    storedKey = 'tully_abcdefghijklmnopqrstuvwxyz'
    const result = await client().api.settings.get()
    expect(cleared).toBe(1)
    expect(storedKey).toBeNull()
    expect(result.data).toBeNull()
    expect(result.error?.status).toBe(401)
    expect(getErrorMessage(result.error)).toBe('Missing or invalid access key')
  })
})

describe('decoding and failures', () => {
  it('keeps timestamps as text', async () => {
    const { data } = await client().api.jobs.get()
    expect(data).toEqual([{ id: 'j1', postedAt: '2026-01-02T03:04:05.000Z' }])
  })

  it.each([
    ['', ''],
    ['true', true],
    ['false', false],
    ['12.5', 12.5],
    ['{"a":1}', { a: 1 }],
    ['[1,2]', [1, 2]],
    ['{not json}', '{not json}'],
    ['2026-01-02T03:04:05.000Z', '2026-01-02T03:04:05.000Z'],
    ['plain words', 'plain words'],
  ])('decodes the text body %j', async (text, expected) => {
    const { data } = await client().api.echo.get({ query: { v: text } })
    expect(data).toEqual(expected)
  })

  it('reads an event stream as a sequence of decoded events, skipping comment lines', async () => {
    const { data } = await client().api.events.get()
    const events: unknown[] = []
    for await (const event of data as AsyncIterable<unknown>) events.push(event)
    expect(events).toEqual([{ event: 'chunk', data: { n: 1 } }, { data: 42 }])
  })

  it('turns a record error body into a redacted message through value.message', async () => {
    const { error, status } = await client().api.stats.dashboard.get()
    expect(status).toBe(422)
    expect(error?.message).toBe('')
    expect(getErrorMessage(error, 'fallback')).toBe('Bad field [redacted]')
  })

  it('uses a text error body as the message', async () => {
    const { error } = await client().api.resumes.get()
    expect(error?.status).toBe(500)
    expect(getErrorMessage(error)).toBe('Database is locked')
  })

  it('reports a malformed JSON body as an error, not a throw', async () => {
    const { data, error } = await client().api.broken.get()
    expect(data).toBeNull()
    expect(error?.status).toBe(502)
  })

  it('reports an unreachable stack as status 503 without throwing', async () => {
    const { data, error, status } = await client('http://127.0.0.1:9').api.jobs.get()
    expect(data).toBeNull()
    expect(status).toBe(503)
    expect(error?.status).toBe(503)
  })
})

describe('auth operations', () => {
  it('checkAuthStatus fills defaults and reports an unreachable stack as needing a first key', async () => {
    server.on('GET', '/api/auth/status', (_req, res) => sendJson(res, 200, { authRequired: false }))
    expect(await checkAuthStatus(client())).toEqual({ authRequired: false, configured: false, bootstrapRequired: false, setupTokenConfigured: false })
    expect(await checkAuthStatus(client('http://127.0.0.1:9'))).toEqual({ authRequired: true, configured: false, bootstrapRequired: true, setupTokenConfigured: false })
  })

  it('initAuth sends the trimmed token, or no body at all', async () => {
    server.on('POST', '/api/auth/init', (_req, res) => sendJson(res, 200, { configured: 'yes', apiKey: 'tully_x', message: 7 }))
    expect(await initAuth(client(), '  tok  ', 'Failed to init auth')).toEqual({ configured: false, apiKey: 'tully_x' })
    expect(JSON.parse(lastRequest().body.toString())).toEqual({ setupToken: 'tok' })
    await initAuth(client(), '   ', 'Failed to init auth')
    expect(lastRequest().body.length).toBe(0)
  })

  it('initAuth fails with the stack message, else the catalogue text', async () => {
    server.on('POST', '/api/auth/init', (_req, res) => sendJson(res, 403, { error: 'forbidden', message: 'Setup token is wrong' }))
    await expect(initAuth(client(), 'x', 'Failed to init auth')).rejects.toThrow('Setup token is wrong')
    server.on('POST', '/api/auth/init', (_req, res) => sendJson(res, 409, { error: 'conflict' }))
    await expect(initAuth(client(), 'x', 'Failed to init auth')).rejects.toThrow('Failed to init auth')
  })
})
