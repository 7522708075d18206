// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { createStudiosStore } from '~/stores/studios'
import type { Studio } from '~/utils/records/studios/studioRecord'
import { createApiClient } from '~/utils/transport/apiClient'
import { sendJson, startServer, type RecordedRequest, type TestServer } from '../support/httpServer'

// A small studio service on loopback: a directory the writes change, and a switch that makes a named route fail the
// way the stack does (an error body whose message must never reach the user).
let server: TestServer
let directory: Array<Record<string, unknown>> = []
let failing = new Set<string>()

const t = (key: string) => `t(${key})`
const bodyOf = (request: RecordedRequest) => JSON.parse(request.body.toString())
const listRequests = () => server.requests.filter(r => r.method === 'GET' && r.url.split('?')[0] === '/api/studios')

function route(method: string, path: string, answer: (request: RecordedRequest) => unknown) {
  server.on(method, path, (request, response) => {
    if (failing.has(`${method} ${path}`)) return sendJson(response, 500, { error: 'internal', message: 'disk I/O error at /secret/path' })
    sendJson(response, 200, answer(request))
  })
}

function store() {
  const api = createApiClient({ baseUrl: server.origin, getKey: () => 'tully_testkey', onUnauthorized: () => {} })
  return createStudiosStore({ api, studios: ref<Studio[]>([]), currentStudio: ref<Studio | null>(null), loading: ref(false), t })
}

beforeAll(async () => {
  server = await startServer()
  route('GET', '/api/studios', () => directory)
  route('GET', '/api/studios/s1', () => ({ id: 's1', name: 'Blue Harbor', type: 'Indie' }))
  route('GET', '/api/studios/a%2Fb', () => ({ id: 'a/b', name: 'Slash Works' }))
  route('GET', '/api/studios/nameless', () => ({ id: 'nameless' }))
  route('POST', '/api/studios', (request) => {
    const created = { id: 'new', ...bodyOf(request) }
    directory.push(created)
    return created
  })
  route('PUT', '/api/studios/s1', request => ({ id: 's1', name: 'Blue Harbor', ...bodyOf(request) }))
  route('DELETE', '/api/studios/s1', () => {
    directory = directory.filter(item => item.id !== 's1')
    return { success: true, id: 's1' }
  })
  route('POST', '/api/studios/s1/analyze', () => ({ id: 's1', name: 'Blue Harbor', enrichment: { summary: 'Hiring tools engineers.' } }))
})
afterAll(() => server.close())
beforeEach(() => {
  server.requests.length = 0
  directory = [{ id: 's1', name: 'Blue Harbor' }, { id: 's2', name: 'Pixel Yard' }, { name: 'no id' }]
  failing = new Set()
})

describe('studios store reads', () => {
  it('searches with the query record, or none, under both names', async () => {
    const studios = store()
    expect((await studios.searchStudios()).map(s => s.id)).toEqual(['s1', 's2'])
    await studios.fetchStudios({ q: 'harbor', remote: 'true' })
    expect(listRequests().map(r => r.url)).toEqual(['/api/studios', '/api/studios?q=harbor&remote=true'])
    expect(studios.studios.value).toHaveLength(2)
  })

  it.each(['getStudio', 'fetchStudioById', 'fetchStudio'] as const)('%s loads the current studio, also under `studio`', async (name) => {
    const studios = store()
    const loaded = await studios[name]('s1')
    expect(loaded.type).toBe('Indie')
    expect(studios.currentStudio.value?.id).toBe('s1')
    expect(studios.studio.value?.id).toBe('s1')
  })

  it('puts an id with a slash into one path segment', async () => {
    expect((await store().getStudio('a/b')).name).toBe('Slash Works')
  })

  it.each([
    ['a failed list', (s: ReturnType<typeof store>) => s.searchStudios(), 'GET /api/studios', 't(apiErrors.studios.searchFailed)'],
    ['a failed read', (s: ReturnType<typeof store>) => s.getStudio('s1'), 'GET /api/studios/s1', 't(apiErrors.studios.fetchFailed)'],
    ['an unknown studio', (s: ReturnType<typeof store>) => s.getStudio('missing'), '', 't(apiErrors.studios.fetchFailed)'],
    ['a studio without a name', (s: ReturnType<typeof store>) => s.getStudio('nameless'), '', 't(apiErrors.studios.invalidPayload)'],
    ['a failed analysis', (s: ReturnType<typeof store>) => s.analyzeStudio('s1'), 'POST /api/studios/s1/analyze', 't(apiErrors.studios.analyzeFailed)'],
  ])('fails %s with the catalogue text, never the server message', async (_case, action, failingRoute, message) => {
    if (failingRoute) failing.add(failingRoute)
    const studios = store()
    studios.studios.value = [{ id: 'kept' } as Studio]
    await expect(action(studios)).rejects.toThrow(message)
    expect(studios.loading.value).toBe(false)
    // The index keeps its last loaded list when a reload fails.
    expect(studios.studios.value.map(s => s.id)).toEqual(['kept'])
  })
})

describe('studios store writes', () => {
  it('creates, then reloads the list', async () => {
    const studios = store()
    const created = await studios.createStudio({ name: 'Quiet Fox' })
    expect(created).toMatchObject({ id: 'new', name: 'Quiet Fox' })
    expect(studios.studios.value.map(s => s.id)).toEqual(['s1', 's2', 'new'])
  })

  it('updates the current studio, then reloads the list', async () => {
    const studios = store()
    await studios.updateStudio('s1', { location: 'Oslo' })
    expect(studios.currentStudio.value).toMatchObject({ id: 's1', location: 'Oslo' })
    expect(bodyOf(server.requests.find(r => r.method === 'PUT')!)).toEqual({ location: 'Oslo' })
    expect(listRequests()).toHaveLength(1)
  })

  it.each([
    ['the deleted one', 's1', null],
    ['another one', 's2', 's2'],
  ])('clears the current studio only when it is %s', async (_case, currentId, expected) => {
    const studios = store()
    studios.currentStudio.value = { id: currentId, name: 'x' } as Studio
    await studios.deleteStudio('s1')
    expect(studios.currentStudio.value?.id ?? null).toBe(expected)
    expect(studios.studios.value.map(s => s.id)).toEqual(['s2'])
  })

  it('reports a write that succeeded as done even when the reload after it fails', async () => {
    failing.add('GET /api/studios')
    const studios = store()
    await expect(studios.deleteStudio('s1')).resolves.toMatchObject({ success: true })
    expect(studios.loading.value).toBe(false)
  })

  it.each([
    ['create', (s: ReturnType<typeof store>) => s.createStudio({ name: 'X' }), 'POST /api/studios', 't(apiErrors.studios.createFailed)'],
    ['update', (s: ReturnType<typeof store>) => s.updateStudio('s1', {}), 'PUT /api/studios/s1', 't(apiErrors.studios.updateFailed)'],
    ['delete', (s: ReturnType<typeof store>) => s.deleteStudio('s1'), 'DELETE /api/studios/s1', 't(apiErrors.studios.deleteFailed)'],
  ])('a failed %s fails with its text and reloads nothing', async (_case, action, failingRoute, message) => {
    failing.add(failingRoute)
    await expect(action(store())).rejects.toThrow(message)
    expect(listRequests()).toHaveLength(0)
  })

  it('takes the analysed studio with its brief as the current one', async () => {
    const studios = store()
    await studios.analyzeStudio('s1')
    expect(studios.currentStudio.value?.enrichment?.summary).toBe('Hiring tools engineers.')
  })
})
