// @vitest-environment node
// The cover-letter store against a loopback server speaking the stack's answers.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { createCoverLetterStore, CoverLetterRequestError } from '~/stores/coverLetters'
import type { CoverLetter } from '~/utils/records/coverLetters/coverLetterRecord'
import { createApiClient } from '~/utils/transport/apiClient'
import { downloadFile } from '~/utils/transport/rawRequest'
import { sendJson, startServer, type TestServer } from '../support/httpServer'

let server: TestServer
const t = (key: string) => `t(${key})`
const answers = new Map<string, [number, unknown]>()
const answer = (route: string, status: number, body: unknown) => answers.set(route, [status, body])
const letter = { id: 'l1', company: 'Nimbus', position: 'Engineer', template: 'gaming', content: { body: 'Hello' } }

function store(loading = ref(false), toasts: string[] = [], saved: string[] = []) {
  return createCoverLetterStore({
    api: createApiClient({ baseUrl: server.origin, getKey: () => 'tully_testkey', onUnauthorized: () => {} }),
    coverLetters: ref<CoverLetter[]>([]), currentLetter: ref<CoverLetter | null>(null), loading, t,
    toastError: text => toasts.push(text),
    download: request => downloadFile({ apiBase: server.origin, pageUrl: 'http://127.0.0.1:3001/' }, () => 'tully_testkey', request, {
      fetch: (...args) => fetch(...args),
      save: (_blob, name) => saved.push(name),
    }),
  })
}

const bodiesOf = (method: string, url: string) =>
  server.requests.filter(r => r.method === method && r.url === url).map(r => JSON.parse(r.body.toString()))
const listReads = () => server.requests.filter(r => r.method === 'GET' && r.url === '/api/cover-letters').length

beforeAll(async () => {
  server = await startServer()
  const routes: Array<[string, string]> = [
    ['GET', '/api/cover-letters'], ['GET', '/api/cover-letters/l1'], ['POST', '/api/cover-letters'], ['PUT', '/api/cover-letters/l1'],
    ['DELETE', '/api/cover-letters/l1'], ['POST', '/api/cover-letters/generate'],
  ]
  for (const [method, path] of routes) {
    server.on(method, path, (_req, res) => {
      const [status, body] = answers.get(`${method} ${path}`) ?? [200, {}]
      sendJson(res, status, body)
    })
  }
  server.on('POST', '/api/cover-letters/l1/export', (req, res) => {
    const { format } = JSON.parse(req.body.toString())
    if (format === 'docx') return sendJson(res, 422, { error: 'validation' })
    res.writeHead(200, { 'content-type': 'application/pdf', 'content-disposition': 'attachment; filename="cover-letter-nimbus-engineer.pdf"' })
    res.end('%PDF')
  })
})
afterAll(() => server.close())
beforeEach(() => {
  server.requests.length = 0
  answers.clear()
  answer('GET /api/cover-letters', 200, [letter, { id: 'l2' }])
})

describe('reading', () => {
  it('keeps the letters that read, and toasts a letter that does not instead of failing', async () => {
    const toasts: string[] = []
    const letters = store(ref(false), toasts)
    expect((await letters.fetchCoverLetters()).map(item => item.id)).toEqual(['l1'])
    answer('GET /api/cover-letters/l1', 200, letter)
    expect((await letters.getCoverLetter('l1'))?.template).toBe('gaming')
    expect(letters.currentLetter.value?.id).toBe('l1')
    answer('GET /api/cover-letters/l1', 200, { id: 'l1', company: 'Nimbus' })
    expect(await letters.getCoverLetter('l1')).toBeUndefined()
    expect(toasts).toEqual(['t(apiErrors.coverLetters.loadFailed)'])
    expect(letters.currentLetter.value?.id).toBe('l1')
  })

  it.each([
    ['fetchCoverLetters', 'GET /api/cover-letters', 'fetchListFailed', 500, (s: ReturnType<typeof store>) => s.fetchCoverLetters()],
    ['getCoverLetter', 'GET /api/cover-letters/l1', 'loadFailed', 404, (s: ReturnType<typeof store>) => s.getCoverLetter('l1')],
    ['updateCoverLetter', 'PUT /api/cover-letters/l1', 'saveFailed', 422, (s: ReturnType<typeof store>) => s.updateCoverLetter('l1', {})],
    ['deleteCoverLetter', 'DELETE /api/cover-letters/l1', 'deleteFailed', 404, (s: ReturnType<typeof store>) => s.deleteCoverLetter('l1')],
    ['generateCoverLetter', 'POST /api/cover-letters/generate', 'generateFailed', 502, (s: ReturnType<typeof store>) => s.generateCoverLetter({})],
  ])('%s fails with its catalogue text and the status, and lowers the flag', async (_name, route, key, status, call) => {
    answer(route, status, { error: 'x', message: 'server text' })
    const loading = ref(false)
    const failure = await call(store(loading)).catch((error: unknown) => error)
    expect(failure).toBeInstanceOf(CoverLetterRequestError)
    expect(failure).toMatchObject({ message: `t(apiErrors.coverLetters.${key})`, status })
    expect(loading.value).toBe(false)
  })

  it('a stack that cannot be reached fails with status 0 or a 5xx, which autosave retries', async () => {
    const letters = createCoverLetterStore({
      api: createApiClient({ baseUrl: 'http://127.0.0.1:9', getKey: () => 'k', onUnauthorized: () => {} }),
      coverLetters: ref([]), currentLetter: ref(null), loading: ref(false), t, toastError: () => {}, download: async () => '',
    })
    const failure = await letters.updateCoverLetter('l1', {}).catch((error: CoverLetterRequestError) => error)
    expect(failure.status === 0 || failure.status >= 500).toBe(true)
  })
})

describe('writing', () => {
  it('saves with the whole body, keeps the answer as the current letter and reloads the list', async () => {
    const letters = store()
    answer('PUT /api/cover-letters/l1', 200, { ...letter, content: { introduction: 'A', body: 'B' } })
    const body = { company: 'Nimbus', position: 'Engineer', template: 'gaming', content: { introduction: 'A', body: 'B' } }
    expect((await letters.updateCoverLetter('l1', body))?.content).toEqual({ introduction: 'A', body: 'B' })
    expect(bodiesOf('PUT', '/api/cover-letters/l1')).toEqual([body])
    expect(letters.currentLetter.value?.content).toEqual({ introduction: 'A', body: 'B' })
    expect(listReads()).toBe(1)
  })

  it('a failed list reload after a stored save is not the save\'s failure', async () => {
    answer('PUT /api/cover-letters/l1', 200, letter)
    answer('GET /api/cover-letters', 500, { error: 'x' })
    expect((await store().updateCoverLetter('l1', {}))?.id).toBe('l1')
  })

  it('generates in both forms and reloads the list only for a stored letter', async () => {
    const letters = store()
    answer('POST /api/cover-letters/generate', 200, { message: 'Done', coverLetter: letter })
    expect(await letters.generateCoverLetter({ company: 'Nimbus', position: 'Engineer', save: true })).toMatchObject({ message: 'Done', coverLetter: { id: 'l1' } })
    answer('POST /api/cover-letters/generate', 200, { content: { body: 'Fresh' } })
    expect(await letters.generateCoverLetter({ save: false })).toEqual({ message: '', content: { body: 'Fresh' } })
    expect(listReads()).toBe(1)
  })

  it('deletes and forgets the current letter of that id', async () => {
    const letters = store()
    letters.currentLetter.value = { ...letter, template: 'gaming' }
    answer('DELETE /api/cover-letters/l1', 200, { success: true, id: 'l1' })
    await letters.deleteCoverLetter('l1')
    expect(letters.currentLetter.value).toBeNull()
  })

  it('exports under the stack\'s name, sending format and template, and reports a failed status', async () => {
    const saved: string[] = []
    const letters = store(ref(false), [], saved)
    expect(await letters.exportDocument('l1', 'pdf', 'technical')).toBe('cover-letter-nimbus-engineer.pdf')
    await expect(letters.exportDocument('l1', 'docx')).rejects.toThrow('Request failed with status 422')
    expect(bodiesOf('POST', '/api/cover-letters/l1/export')).toEqual([{ format: 'pdf', template: 'technical' }, { format: 'docx' }])
    expect(saved).toEqual(['cover-letter-nimbus-engineer.pdf'])
  })
})
