// @vitest-environment node
// The portfolio store against the real stack: the record before anything is saved, the profile merge, projects,
// queued moves (two at once both land; a refused one shows the stored order again) and a picture upload.
import { deflateSync, crc32 } from 'node:zlib'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { createPortfolioStore } from '~/stores/portfolio'
import type { Portfolio, PortfolioProject } from '~/utils/records/portfolio/portfolioRecord'
import { createApiClient } from '~/utils/transport/apiClient'
import { initAuth } from '~/utils/transport/auth'
import { downloadFile, rawRequest, requestJson } from '~/utils/transport/rawRequest'
import { portfolioProjectImagePath } from '~/utils/transport/apiPaths'
import { hasStackBinary, startStack, type RunningStack } from '../support/realStack'

/** A small opaque PNG, built by hand. */
function samplePng(width = 24, height = 16): Buffer {
  const chunk = (type: string, data: Buffer) => {
    const typed = Buffer.concat([Buffer.from(type, 'ascii'), data])
    const length = Buffer.alloc(4)
    length.writeUInt32BE(data.length)
    const crc = Buffer.alloc(4)
    crc.writeUInt32BE(crc32(typed))
    return Buffer.concat([length, typed, crc])
  }
  const header = Buffer.alloc(13)
  header.writeUInt32BE(width, 0)
  header.writeUInt32BE(height, 4)
  header.set([8, 2, 0, 0, 0], 8)
  const rows = Buffer.alloc((width * 3 + 1) * height, 0x80)
  for (let y = 0; y < height; y += 1) rows[y * (width * 3 + 1)] = 0
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0)),
  ])
}

describe.skipIf(!hasStackBinary)('portfolio store against the real stack', () => {
  let stack: RunningStack
  let key: string | null = null
  const t = (key: string) => key
  let store: ReturnType<typeof createPortfolioStore>
  const titles = () => store.projects.value.map(project => project.title)

  beforeAll(async () => {
    stack = await startStack()
    const api = createApiClient({ baseUrl: stack.origin, getKey: () => key, onUnauthorized: () => { key = null } })
    key = (await initAuth(api, stack.setupToken, 'Failed to init auth')).apiKey ?? null
    const context = () => ({ apiBase: stack.origin, pageUrl: 'http://127.0.0.1:3001/' })
    store = createPortfolioStore({
      api, portfolio: ref<Portfolio | null>(null), projects: ref<PortfolioProject[]>([]), loading: ref(false), t,
      download: request => downloadFile(context(), () => key, request, { fetch: (...args) => fetch(...args), save: () => {} }),
      requestJson: (path, init) => requestJson(context(), () => key, path, init),
    })
  })
  afterAll(() => stack?.stop())

  it('reads a portfolio before anything is saved and merges the profile', async () => {
    const fresh = await store.fetchPortfolio()
    expect(fresh.id).toMatch(/\S/)
    expect(fresh.projects).toEqual([])
    await store.updatePortfolio({ title: 'Ada', bio: 'Gameplay engineer.', email: '', website: 'ada.example.org' })
    expect(store.portfolio.value?.metadata).toMatchObject({ title: 'Ada', bio: 'Gameplay engineer.', website: 'https://ada.example.org' })
    await expect(store.updatePortfolio({ website: 'javascript:alert(1)' })).rejects.toThrow('apiErrors.portfolio.updateFailed')
  })

  it('keeps both of two moves sent at once, and shows the stored order again after a refused one', async () => {
    for (const title of ['Alpha', 'Bravo', 'Charlie']) {
      await store.addProject({ title, description: `${title} is a project with a long enough text.`, technologies: [], featured: false })
    }
    expect(titles()).toEqual(['Alpha', 'Bravo', 'Charlie'])
    const [alpha, , charlie] = store.projects.value
    const moves = [store.moveProject(charlie!.id!, 'up'), store.moveProject(alpha!.id!, 'down')]
    expect(titles()).toEqual(['Charlie', 'Alpha', 'Bravo'])
    expect((await Promise.all(moves)).map(outcome => outcome?.status)).toEqual(['stored', 'stored'])
    await store.fetchPortfolio()
    expect(titles()).toEqual(['Charlie', 'Alpha', 'Bravo'])

    // A project the stack does not hold (deleted elsewhere): its reorder is refused and the stored order comes back.
    store.projects.value = [...store.projects.value, { ...alpha!, id: '00000000-0000-4000-8000-000000000000', title: 'Ghost' }]
    const refused = await store.moveProject('00000000-0000-4000-8000-000000000000', 'up')
    expect(refused).toMatchObject({ status: 'failed' })
    expect(titles()).toEqual(['Charlie', 'Alpha', 'Bravo'])
  })

  it('uploads a picture that a project then serves as WebP; a file that is no image is refused with the reason', async () => {
    const media = await store.uploadImage(new Blob([samplePng()], { type: 'image/png' }))
    expect(media).toMatchObject({ url: `/api/portfolio/media/${media.id}`, width: 24, height: 16 })
    const project = store.projects.value[0]!
    await store.updateProject(project.id!, { title: project.title, description: project.description, technologies: [], featured: true, image: media.url })
    expect(store.projects.value[0]).toMatchObject({ image: media.url, featured: true })

    const answer = await rawRequest<Blob>(`${stack.origin}${portfolioProjectImagePath(project.id!, 320)}`, () => key, {}, 'blob')
    expect(answer.status).toBe(200)
    expect(answer.headers.get('content-type')).toBe('image/webp')
    expect(Buffer.from(await answer.body.arrayBuffer()).subarray(8, 12).toString('ascii')).toBe('WEBP')

    await expect(store.uploadImage(new Blob(['<html><body>hi</body></html>'], { type: 'image/png' }))).rejects.toThrow(/\S/)
    const refusal = await store.uploadImage(new Blob(['<html></html>'], { type: 'image/png' })).catch((error: Error) => error.message)
    expect(refusal).not.toBe('apiErrors.portfolio.uploadImageFailed')
  })
})
