// @vitest-environment node
import type { ServerResponse } from 'node:http'
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { createResumeAnalysis } from '~/composables/useResumeAnalysis'
import { createResumesStore } from '~/stores/resumes'
import type { Resume } from '~/utils/records/resumes/resumeRecord'
import { createApiClient } from '~/utils/transport/apiClient'
import { downloadFile } from '~/utils/transport/rawRequest'
import { sendJson, sendText, startServer, type TestServer } from '../support/httpServer'

let server: TestServer
const t = (key: string) => `t(${key})`
const saved: Array<{ name: string, size: number }> = []
// What the next answer of a route holds, set by each case.
const answers = new Map<string, [number, unknown]>()
const answer = (route: string, status: number, body: unknown) => answers.set(route, [status, body])

const stored = { id: 'r1', name: 'Gameplay', template: 'neon', personalInfo: { name: 'Ada' }, experience: [] }

function api() {
  return createApiClient({ baseUrl: server.origin, getKey: () => 'tully_testkey', onUnauthorized: () => {} })
}

function store(loading = ref(false)) {
  return createResumesStore({
    api: api(), resumes: ref<Resume[]>([]), currentResume: ref<Resume | null>(null), loading, t,
    download: request => downloadFile({ apiBase: server.origin, pageUrl: 'http://127.0.0.1:3001/' }, () => 'tully_testkey', request, {
      fetch: (...args) => fetch(...args),
      save: (blob, name) => saved.push({ name, size: blob.size }),
    }),
  })
}

const held: ServerResponse[] = []
const until = async (condition: () => boolean) => {
  while (!condition()) await new Promise(resolve => setTimeout(resolve, 5))
}

const bodiesOf = (method: string, url: string) => server.requests.filter(r => r.method === method && r.url === url).map(r => JSON.parse(r.body.toString()))

beforeAll(async () => {
  server = await startServer()
  const routes: Array<[string, string]> = [
    ['GET', '/api/resumes'], ['GET', '/api/resumes/r1'], ['POST', '/api/resumes'], ['PUT', '/api/resumes/r1'],
    ['DELETE', '/api/resumes/r1'], ['POST', '/api/resumes/r1/ai-enhance'], ['POST', '/api/resumes/r1/ai-score'],
    ['POST', '/api/resumes/r1/ats-check'], ['POST', '/api/resumes/from-questions/generate'],
    ['POST', '/api/resumes/from-questions/synthesize'],
  ]
  for (const [method, path] of routes) {
    server.on(method, path, (_req, res) => {
      const [status, body] = answers.get(`${method} ${path}`) ?? [200, {}]
      if (typeof body === 'string') sendText(res, status, body)
      else sendJson(res, status, body)
    })
  }
  // Held until the test releases it, so two calls can overlap for certain.
  server.on('POST', '/api/ai/analyze-resume', (_req, res) => held.push(res))
  server.on('POST', '/api/resumes/r1/export', (req, res) => {
    const { format } = JSON.parse(req.body.toString())
    if (format === 'docx') return sendText(res, 500, 'boom')
    const headers: Record<string, string> = { 'content-type': 'application/pdf', 'content-length': '4' }
    if (format === undefined) headers['content-disposition'] = 'attachment; filename="ada-gameplay.pdf"'
    res.writeHead(200, headers)
    res.end('%PDF')
  })
})
afterAll(() => server.close())
beforeEach(() => {
  server.requests.length = 0
  answers.clear()
  saved.length = 0
  answer('GET /api/resumes', 200, [stored, 'junk', { id: 'r2', isDefault: true }])
})

describe('library and editing', () => {
  it('reads the list and one résumé, and refuses a body that is not a résumé', async () => {
    const resumes = store()
    await resumes.fetchResumes()
    expect(resumes.resumes.value.map(r => [r.id, r.template])).toEqual([['r1', 'modern'], ['r2', 'modern']])
    answer('GET /api/resumes/r1', 200, stored)
    expect((await resumes.getResume('r1')).personalInfo).toEqual({ name: 'Ada' })
    expect(resumes.currentResume.value?.id).toBe('r1')
    answer('GET /api/resumes/r1', 200, ['not', 'a', 'record'])
    await expect(resumes.getResume('r1')).rejects.toThrow('t(apiErrors.resumes.invalidPayload)')
    answer('GET /api/resumes', 200, { unexpected: true })
    expect(await resumes.fetchResumes()).toEqual([])
  })

  it.each([
    ['fetchResumes', 'GET /api/resumes', 'fetchListFailed', (s: ReturnType<typeof store>) => s.fetchResumes()],
    ['getResume', 'GET /api/resumes/r1', 'fetchFailed', (s: ReturnType<typeof store>) => s.getResume('r1')],
    ['createResume', 'POST /api/resumes', 'createFailed', (s: ReturnType<typeof store>) => s.createResume({ name: 'X' })],
    ['updateResume', 'PUT /api/resumes/r1', 'updateFailed', (s: ReturnType<typeof store>) => s.updateResume('r1', {})],
    ['deleteResume', 'DELETE /api/resumes/r1', 'deleteFailed', (s: ReturnType<typeof store>) => s.deleteResume('r1')],
    ['aiEnhance', 'POST /api/resumes/r1/ai-enhance', 'enhanceFailed', (s: ReturnType<typeof store>) => s.aiEnhance('r1')],
  ])('%s fails with its catalogue text, never the server text, and lowers the flag', async (_name, route, key, call) => {
    answer(route, 502, { error: 'ai_provider_failed', message: 'secret upstream text', details: 'secret details' })
    const loading = ref(false)
    const resumes = store(loading)
    await expect(call(resumes)).rejects.toThrow(`t(apiErrors.resumes.${key})`)
    expect(loading.value).toBe(false)
  })

  it('saves, enhances and deletes, keeping the current résumé and the list in step', async () => {
    const resumes = store()
    answer('PUT /api/resumes/r1', 200, { ...stored, summary: 'Saved' })
    await resumes.updateResume('r1', { summary: 'Saved' })
    expect(resumes.currentResume.value?.summary).toBe('Saved')
    expect(resumes.resumes.value).toHaveLength(2)
    answer('POST /api/resumes/r1/ai-enhance', 200, { ...stored, summary: 'Enhanced' })
    await resumes.aiEnhance('r1')
    expect(resumes.currentResume.value?.summary).toBe('Enhanced')
    expect(bodiesOf('POST', '/api/resumes/r1/ai-enhance')).toEqual([{}])
    answer('DELETE /api/resumes/r1', 200, { success: true, id: 'r1' })
    await resumes.deleteResume('r1')
    expect(resumes.currentResume.value).toBeNull()
    expect(server.requests.filter(r => r.method === 'GET' && r.url === '/api/resumes')).toHaveLength(3)
  })

  it('sets the default with the whole content, so the replacing update loses nothing', async () => {
    const resumes = store()
    answer('PUT /api/resumes/r1', 200, { ...stored, isDefault: true })
    const content = { personalInfo: { name: 'Ada' }, summary: 'Kept', experience: [{ title: 'T', company: 'C', startDate: '2020' }] }
    await resumes.setDefaultResume('r1', content)
    expect(bodiesOf('PUT', '/api/resumes/r1')).toEqual([{ ...content, isDefault: true }])
    expect(resumes.currentResume.value).toBeNull()
  })
})

describe('score', () => {
  it.each([
    ['a failed status with details', 422, { error: 'validation', details: 'experience[0].company: required' }, 'experience[0].company: required'],
    ['a failed status with only an error text', 409, { error: 'Configure an AI provider' }, 'Configure an AI provider'],
    ['a failed status with a non-text error', 500, { error: { code: 'x' } }, 't(apiErrors.resumes.scoreFailed)'],
    ['a failed status without a body', 500, 'oops', 't(apiErrors.resumes.scoreFailed)'],
    ['a success carrying an error text', 200, { error: 'bad job', details: '' }, 'bad job'],
    ['a success carrying another error', 200, { error: null, score: 3 }, 't(apiErrors.resumes.scoreFailed)'],
  ])('fails on %s', async (_case, status, body, expected) => {
    answer('POST /api/resumes/r1/ai-score', status, body)
    await expect(store().aiScore('r1')).rejects.toThrow(expected)
  })

  it('returns the answer unchanged and sends the job id', async () => {
    answer('POST /api/resumes/r1/ai-score', 200, { score: 82, band: 'pass' })
    expect(await store().aiScore('r1', '')).toEqual({ score: 82, band: 'pass' })
    expect(bodiesOf('POST', '/api/resumes/r1/ai-score')).toEqual([{ jobId: '' }])
  })
})

describe('export and its reading check', () => {
  it('saves under the given name or the fallback, and reports a failed status', async () => {
    const resumes = store()
    expect(await resumes.exportResume('r1')).toBe('ada-gameplay.pdf')
    expect(await resumes.exportResume('r1', 'classic', 'pdf', 'a4')).toBe('resume-r1.pdf')
    await expect(resumes.exportResume('r1', 'gaming', 'docx')).rejects.toThrow('Request failed with status 500')
    expect(bodiesOf('POST', '/api/resumes/r1/export')).toEqual([{}, { template: 'classic', format: 'pdf', pageSize: 'a4' }, { template: 'gaming', format: 'docx' }])
    expect(saved).toEqual([{ name: 'ada-gameplay.pdf', size: 4 }, { name: 'resume-r1.pdf', size: 4 }])
  })

  it.each([
    ['a readable document', 200, { readable: true, pages: 2, problems: [], warnings: [{ kind: 'emoji', text: '🎮' }] }, { readable: true, pages: 2, problems: [], warnings: [{ kind: 'emoji', text: '🎮' }] }],
    ['problems', 200, { readable: false, problems: [{ kind: 'missing', section: 'Experience', text: 'Lead' }, 'x', { text: 'no kind' }] }, { readable: false, problems: [{ kind: 'missing', section: 'Experience', text: 'Lead' }], warnings: [] }],
    ['a failed check', 500, { error: 'export_failed' }, undefined],
    ['an answer without a verdict', 200, { pages: 1 }, undefined],
  ])('reads %s', async (_case, status, body, expected) => {
    answer('POST /api/resumes/r1/ats-check', status, body)
    expect(await store().checkExport('r1', 'modern', 'letter')).toEqual(expected)
  })
})

describe('guided builder calls', () => {
  it('keeps only complete questions, marks built-in ones, and never raises the loading flag', async () => {
    answer('POST /api/resumes/from-questions/generate', 200, {
      source: 'bank', notice: 'x',
      questions: [{ id: 's-1', question: 'Q1', category: 'Experience' }, { id: 2, question: 'Q2', category: 'Skills' }, 'x'],
    })
    const loading = ref(false)
    const pending = store(loading).generateCvQuestions({ targetRole: 'Designer' })
    expect(loading.value).toBe(false)
    expect(await pending).toEqual({ questions: [{ id: 's-1', question: 'Q1', category: 'Experience' }], source: 'bank' })
    answer('POST /api/resumes/from-questions/generate', 200, { nothing: true })
    expect(await store().generateCvQuestions({ targetRole: 'Designer' })).toEqual({ questions: [], source: 'ai' })
    answer('POST /api/resumes/from-questions/generate', 500, { error: 'secret' })
    await expect(store().generateCvQuestions({ targetRole: 'Designer' })).rejects.toThrow('t(apiErrors.resumes.generateQuestionsFailed)')
  })

  it.each([
    ['a failure with details', 502, { error: 'ai_provider_failed', details: 'The AI provider returned an answer that could not be used' }, 'The AI provider returned an answer that could not be used'],
    ['a failure with only an error', 422, { error: 'questionsAndAnswers[1].answer: required' }, 'questionsAndAnswers[1].answer: required'],
    ['a success with an empty error', 200, { error: '' }, 't(apiErrors.resumes.unknownError)'],
    ['an answer without an id', 201, { name: 'Designer' }, 't(apiErrors.resumes.synthesisMissingId)'],
    ['an unreadable failure', 500, 'down', 't(apiErrors.resumes.synthesizeFailed)'],
  ])('synthesis fails on %s', async (_case, status, body, expected) => {
    answer('POST /api/resumes/from-questions/synthesize', status, body)
    await expect(store().synthesizeCvResume([{ id: 's-1', question: 'Q', answer: 'A', category: 'C' }])).rejects.toThrow(expected)
  })

  it('hands the synthesised record back unchanged', async () => {
    answer('POST /api/resumes/from-questions/synthesize', 201, { id: 'r9', name: 'Designer', template: 'weird' })
    const answers = [{ id: 's-1', question: 'Q', answer: 'A', category: 'C' }]
    expect(await store().synthesizeCvResume(answers)).toEqual({ id: 'r9', name: 'Designer', template: 'weird' })
    expect(bodiesOf('POST', '/api/resumes/from-questions/synthesize')).toEqual([{ questionsAndAnswers: answers }])
  })
})

describe('résumé analysis', () => {
  it('keeps the shared AI flag raised until the last of two overlapping calls ends', async () => {
    const loading = ref(false)
    const analyze = createResumeAnalysis({ api: api(), loading, t })
    const first = analyze('r1')
    const second = analyze('r1').catch((error: Error) => error.message)
    await until(() => held.length === 2)
    sendJson(held[0]!, 200, { score: 70 })
    expect(await first).toEqual({ score: 70 })
    expect(loading.value).toBe(true)
    sendJson(held[1]!, 500, { error: 'secret' })
    expect(await second).toBe('t(apiErrors.ai.analyzeResumeFailed)')
    expect(loading.value).toBe(false)
    expect(bodiesOf('POST', '/api/ai/analyze-resume')).toEqual([{ resumeId: 'r1' }, { resumeId: 'r1' }])
  })
})
