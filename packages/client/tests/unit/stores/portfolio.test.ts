// @vitest-environment node
import type { ServerResponse } from 'node:http'
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { createPortfolioStore } from '~/stores/portfolio'
import type { Portfolio, PortfolioProject } from '~/utils/records/portfolio/portfolioRecord'
import { createApiClient } from '~/utils/transport/apiClient'
import { downloadFile, requestJson } from '~/utils/transport/rawRequest'
import { sendJson, sendText, startServer, type TestServer } from '../support/httpServer'

let server: TestServer
const t = (key: string) => `t(${key})`
const KEY = 'tully_testkey'
const context = () => ({ apiBase: server.origin, pageUrl: 'http://127.0.0.1:3001/' })
const saved: string[] = []

// A small stand-in for the stored portfolio: its project order, and what the next answers of a route are.
let order: string[] = []
const failing = new Map<string, [number, unknown]>()
let holdReorders = false
const held: Array<() => void> = []

const projectOf = (id: string) => ({ id, title: `Project ${id}`, description: `About project ${id}`, portfolioId: 'p1' })
const stored = () => ({ id: 'p1', metadata: { title: 'Ada', author: 'kept' }, projects: order.map(projectOf) })

function store() {
  return createPortfolioStore({
    api: createApiClient({ baseUrl: server.origin, getKey: () => KEY, onUnauthorized: () => {} }),
    portfolio: ref<Portfolio | null>(null),
    projects: ref<PortfolioProject[]>([]),
    loading: ref(false),
    t,
    download: request => downloadFile(context(), () => KEY, request, {
      fetch: (...args) => fetch(...args),
      save: (_blob, name) => saved.push(name),
    }),
    requestJson: (path, init) => requestJson(context(), () => KEY, path, init),
  })
}

const ids = (projects: PortfolioProject[]) => projects.map(p => p.id)
const reorderBodies = () => server.requests.filter(r => r.url === '/api/portfolio/projects/reorder').map(r => JSON.parse(r.body.toString()).orderedIds)
const until = async (condition: () => boolean) => {
  while (!condition()) await new Promise(resolve => setTimeout(resolve, 5))
}

function answer(route: string, res: ServerResponse, ok: () => void) {
  const failure = failing.get(route)
  if (failure) sendJson(res, failure[0], failure[1])
  else ok()
}

beforeAll(async () => {
  server = await startServer()
  server.on('GET', '/api/portfolio', (_req, res) => answer('GET', res, () => sendJson(res, 200, stored())))
  server.on('PUT', '/api/portfolio', (req, res) => answer('PUT', res, () => {
    const { metadata } = JSON.parse(req.body.toString())
    sendJson(res, 200, { ...stored(), metadata: { ...stored().metadata, ...metadata } })
  }))
  server.on('POST', '/api/portfolio/projects', (req, res) => answer('POST', res, () => {
    order.push('new')
    sendJson(res, 200, { ...JSON.parse(req.body.toString()), id: 'new' })
  }))
  server.on('POST', '/api/portfolio/projects/reorder', (req, res) => {
    const reply = () => answer('reorder', res, () => {
      order = JSON.parse(req.body.toString()).orderedIds
      sendJson(res, 200, stored())
    })
    if (holdReorders) held.push(reply)
    else reply()
  })
  server.on('POST', '/api/portfolio/media', (req, res) => {
    if (req.headers['content-type'] === 'text/html') return sendJson(res, 415, { error: 'unsupported_media_type', message: 'Use a PNG, JPEG or WebP image.' })
    if (req.headers['content-type'] === 'application/json') {
      return sendJson(res, 502, { error: 'upstream_failed', message: 'images.example.org answered 404' })
    }
    sendJson(res, 200, { id: 'm1', url: '/api/portfolio/media/m1', width: 2, height: 1 })
  })
  server.on('POST', '/api/portfolio/export', (req, res) => {
    const body = JSON.parse(req.body.toString())
    if (body.template === 'broken') return sendText(res, 500, 'no font')
    res.writeHead(200, { 'content-type': 'application/pdf', 'content-length': '4' })
    res.end('%PDF')
  })
})
afterAll(() => server.close())
beforeEach(() => {
  server.requests.length = 0
  order = ['A', 'B', 'C']
  failing.clear()
  holdReorders = false
  held.length = 0
  saved.length = 0
})

describe('reading and writing the portfolio', () => {
  it('fills both slots, and fails with the catalogue text on an error or an answer without a record', async () => {
    const portfolio = store()
    await portfolio.fetchPortfolio()
    expect(portfolio.portfolio.value?.metadata.title).toBe('Ada')
    expect(ids(portfolio.projects.value)).toEqual(['A', 'B', 'C'])
    for (const [status, body] of [[500, { error: 'internal', message: 'disk on fire' }], [200, []]] as const) {
      failing.set('GET', [status, body])
      await expect(portfolio.fetchPortfolio()).rejects.toThrow('t(apiErrors.portfolio.fetchFailed)')
    }
    expect(portfolio.loading.value).toBe(false)
  })

  it('sends the profile as metadata and keeps the stored answer', async () => {
    const portfolio = store()
    await portfolio.updatePortfolio({ title: 'Ada L', bio: '', email: '', website: '' })
    expect(JSON.parse(server.requests[0]!.body.toString())).toEqual({ metadata: { title: 'Ada L', bio: '', email: '', website: '' } })
    expect(portfolio.portfolio.value?.metadata).toEqual({ title: 'Ada L', author: 'kept' })
  })

  it('reloads after an add; an add whose reload fails is still reported as done', async () => {
    const portfolio = store()
    await portfolio.addProject({ title: 'Ember', description: 'A twenty character text.' })
    expect(ids(portfolio.projects.value)).toEqual(['A', 'B', 'C', 'new'])
    failing.set('GET', [500, { error: 'internal', message: 'x' }])
    await expect(portfolio.addProject({ title: 'Again', description: 'A twenty character text.' })).resolves.toBeUndefined()
    failing.set('POST', [422, { error: 'invalid_field', message: 'title: too short' }])
    await expect(portfolio.addProject({ title: 'E', description: '' })).rejects.toThrow('t(apiErrors.portfolio.addProjectFailed)')
  })
})

describe('moves', () => {
  it('keeps both of two quick moves: the second waits for the first and is computed from its order', async () => {
    const portfolio = store()
    await portfolio.fetchPortfolio()
    holdReorders = true
    const first = portfolio.moveProject('C', 'up')!
    expect(ids(portfolio.projects.value)).toEqual(['A', 'C', 'B'])
    await until(() => held.length === 1)
    const second = portfolio.moveProject('A', 'down')!
    expect(ids(portfolio.projects.value)).toEqual(['C', 'A', 'B'])
    held.shift()!()
    await first
    // The first answer lacks the second move: the page keeps showing both.
    expect(ids(portfolio.projects.value)).toEqual(['C', 'A', 'B'])
    await until(() => held.length === 1)
    held.shift()!()
    await expect(second).resolves.toMatchObject({ status: 'stored' })
    expect(reorderBodies()).toEqual([['A', 'C', 'B'], ['C', 'A', 'B']])
    expect(order).toEqual(['C', 'A', 'B'])
    expect(ids(portfolio.projects.value)).toEqual(['C', 'A', 'B'])
    expect(ids(portfolio.portfolio.value!.projects)).toEqual(['C', 'A', 'B'])
  })

  it('reads the stored order back after a failed move and drops the moves queued behind it', async () => {
    const portfolio = store()
    await portfolio.fetchPortfolio()
    failing.set('reorder', [422, { error: 'invalid_field', message: 'orderedIds: unknown id' }])
    holdReorders = true
    const first = portfolio.moveProject('B', 'up')!
    const second = portfolio.moveProject('C', 'up')!
    expect(ids(portfolio.projects.value)).toEqual(['B', 'C', 'A'])
    await until(() => held.length === 1)
    held.shift()!()
    await expect(first).resolves.toEqual({ status: 'failed', error: new Error('t(apiErrors.portfolio.reorderFailed)') })
    await expect(second).resolves.toEqual({ status: 'dropped' })
    expect(reorderBodies()).toEqual([['B', 'A', 'C']])
    expect(ids(portfolio.projects.value)).toEqual(['A', 'B', 'C'])

    // The next move starts a fresh run.
    failing.clear()
    holdReorders = false
    await expect(portfolio.moveProject('C', 'up')).resolves.toMatchObject({ status: 'stored' })
    expect(order).toEqual(['A', 'C', 'B'])
  })

  it('does nothing for a move past either end', async () => {
    const portfolio = store()
    await portfolio.fetchPortfolio()
    expect(portfolio.moveProject('A', 'up')).toBeUndefined()
    expect(portfolio.moveProject('C', 'down')).toBeUndefined()
    expect(reorderBodies()).toEqual([])
  })
})

describe('images and export', () => {
  it('uploads the file as its raw bytes with its type and the key', async () => {
    const portfolio = store()
    const png = new Blob([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], { type: 'image/png' })
    await expect(portfolio.uploadImage(png)).resolves.toEqual({ id: 'm1', url: '/api/portfolio/media/m1', width: 2, height: 1 })
    const request = server.requests.at(-1)!
    expect(request.headers['content-type']).toBe('image/png')
    expect(request.headers.authorization).toBe(`Bearer ${KEY}`)
    expect([...request.body]).toEqual([0x89, 0x50, 0x4e, 0x47])
  })

  it.each([
    ['upload', (s: ReturnType<typeof store>) => s.uploadImage(new Blob(['<html>'], { type: 'text/html' })), 'Use a PNG, JPEG or WebP image.'],
    ['import', (s: ReturnType<typeof store>) => s.importImage('https://images.example.org/a.png'), 'images.example.org answered 404'],
  ])('a refused %s fails with the stack\'s reason', async (_name, run, message) => {
    await expect(run(store())).rejects.toThrow(message)
  })

  it('exports with the chosen format and template under the fallback name; a failed export names its status', async () => {
    const portfolio = store()
    await expect(portfolio.exportPortfolio('docx', 'gaming')).resolves.toBe('portfolio.docx')
    expect(JSON.parse(server.requests.at(-1)!.body.toString())).toEqual({ format: 'docx', template: 'gaming' })
    await expect(portfolio.exportPortfolio()).resolves.toBe('portfolio.pdf')
    expect(JSON.parse(server.requests.at(-1)!.body.toString())).toEqual({})
    await expect(portfolio.exportPortfolio('pdf', 'broken')).rejects.toThrow('Request failed with status 500')
    expect(saved).toEqual(['portfolio.docx', 'portfolio.pdf'])
  })
})
