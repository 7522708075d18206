import { flushPromises, mount, RouterLinkStub } from '@vue/test-utils'
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { nextTick, ref } from 'vue'
import { provideForTest, resetNuxtStandIn, setRuntimeConfigForTest } from '#imports'
import PortfolioImage from '~/components/portfolio/PortfolioImage.vue'
import PortfolioProjectModal from '~/components/portfolio/PortfolioProjectModal.vue'
import PortfolioProjectsCard from '~/components/portfolio/PortfolioProjectsCard.vue'
import { createPortfolioStore } from '~/stores/portfolio'
import { emptyProjectForm } from '~/utils/pages/portfolio/portfolioProjects'
import type { Portfolio } from '~/utils/records/portfolio/portfolioRecord'
import { createApiClient } from '~/utils/transport/apiClient'
import { requestJson } from '~/utils/transport/rawRequest'
import { readPortfolioProject, type PortfolioProject } from '~/utils/records/portfolio/portfolioRecord'
import { sendJson, startServer, type TestServer } from '../support/httpServer'
import { testI18n } from './support/i18n'

const KEY = 'tully_testkey'
let server: TestServer
const mounted: Array<{ unmount: () => void }> = []
afterEach(() => mounted.splice(0).forEach(wrapper => wrapper.unmount()))

function mountWith<T>(component: T, props: Record<string, unknown>) {
  const wrapper = mount(component as never, { props, global: { plugins: [testI18n()], stubs: { NuxtLink: RouterLinkStub } }, attachTo: document.body })
  mounted.push(wrapper)
  return wrapper
}

const until = async (condition: () => boolean) => {
  for (let tries = 0; !condition(); tries += 1) {
    if (tries > 400) throw new Error('timed out')
    await new Promise(resolve => setTimeout(resolve, 5))
    await flushPromises()
  }
}

beforeAll(async () => {
  server = await startServer()
  // The page and the stack are on different origins, as in the desktop window.
  const cors = (origin: string | undefined) => ({
    'access-control-allow-origin': origin ?? '*', 'access-control-allow-credentials': 'true',
    'access-control-allow-headers': 'authorization', 'access-control-allow-methods': 'GET',
  })
  for (const id of ['p1', 'p2']) {
    server.on('OPTIONS', `/api/portfolio/projects/${id}/image`, (req, res) => {
      res.writeHead(204, cors(req.headers.origin as string | undefined))
      res.end()
    })
    server.on('GET', `/api/portfolio/projects/${id}/image`, (req, res) => {
      if (req.headers.authorization !== `Bearer ${KEY}`) {
        res.writeHead(401, cors(req.headers.origin as string | undefined))
        return res.end()
      }
      res.writeHead(200, { ...cors(req.headers.origin as string | undefined), 'content-type': 'image/webp', 'content-length': '4' })
      res.end('RIFF')
    })
  }
  server.on('OPTIONS', '/api/portfolio/media', (req, res) => {
    res.writeHead(204, { ...cors(req.headers.origin as string | undefined), 'access-control-allow-headers': 'authorization, content-type', 'access-control-allow-methods': 'POST' })
    res.end()
  })
  server.on('POST', '/api/portfolio/media', (req, res) => {
    const headers = cors(req.headers.origin as string | undefined)
    for (const [name, value] of Object.entries(headers)) res.setHeader(name, value)
    if (req.headers['content-type'] === 'application/json') {
      return sendJson(res, 502, { error: 'upstream_failed', message: 'images.example.org answered 404' })
    }
    sendJson(res, 201, { id: 'm1', url: '/api/portfolio/media/m1', width: 48, height: 32 })
  })
  server.on('OPTIONS', '/api/portfolio/media/m1', (req, res) => {
    res.writeHead(204, cors(req.headers.origin as string | undefined))
    res.end()
  })
  server.on('GET', '/api/portfolio/media/m1', (req, res) => {
    res.writeHead(200, { ...cors(req.headers.origin as string | undefined), 'content-type': 'image/webp', 'content-length': '4' })
    res.end('RIFF')
  })
  resetNuxtStandIn()
  provideForTest({ getStoredApiKey: () => KEY, accessKey: ref(KEY), setStoredApiKey: () => {} })
  setRuntimeConfigForTest({ public: { apiBase: server.origin } })
})
afterAll(async () => {
  resetNuxtStandIn()
  await server.close()
})

describe('portfolio pictures', () => {
  it('fetches a rendition once with the key for every card showing it, and revokes it on replace and unmount', async () => {
    let next = 0
    const created = vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:test-${++next}`)
    const revoked = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {})
    try {
      const source = { kind: 'project', projectId: 'p1', image: '/api/portfolio/media/m1' }
      const first = mountWith(PortfolioImage, { source, alt: 'Ember' })
      const second = mountWith(PortfolioImage, { source, alt: 'Ember' })
      await until(() => first.find('img').exists() && second.find('img').exists())
      expect(first.get('img').attributes('src')).toBe('blob:test-1')
      expect(second.get('img').attributes('src')).toBe('blob:test-1')
      const fetched = server.requests.filter(request => request.method === 'GET').map(request => request.url)
      // Nothing measured yet: the 320 px stand-in width picks the smallest rendition.
      expect(fetched).toEqual(['/api/portfolio/projects/p1/image?w=320'])

      // A new image is a new picture; the old URL goes once nobody shows it.
      await first.setProps({ source: { ...source, image: '/api/portfolio/media/m2' } })
      await until(() => first.get('img').attributes('src') === 'blob:test-2')
      expect(revoked).not.toHaveBeenCalled()
      second.unmount()
      mounted.splice(mounted.indexOf(second), 1)
      await flushPromises()
      expect(revoked.mock.calls.map(call => call[0])).toEqual(['blob:test-1'])
      first.unmount()
      mounted.splice(mounted.indexOf(first), 1)
      await flushPromises()
      expect(revoked.mock.calls.map(call => call[0])).toEqual(['blob:test-1', 'blob:test-2'])
      expect(created).toHaveBeenCalledTimes(2)
    }
    finally {
      created.mockRestore()
      revoked.mockRestore()
    }
  })
})

describe('project cards', () => {
  const project = (id: string, extra: Record<string, unknown> = {}) =>
    readPortfolioProject({ id, title: `Project ${id}`, description: 'A game about things.', ...extra })!

  function cards(projects: PortfolioProject[]) {
    return mountWith(PortfolioProjectsCard, {
      currentPage: 1, paginatedProjects: projects, pageNumbers: [1], reorderingProjectId: null, summary: '', totalPages: 1,
      projectPageAria: (page: number) => `page ${page}`, canMove: () => true,
      filteredProjectsLength: projects.length, allProjectsLength: projects.length,
    })
  }

  it('shows three technologies and a count of the others, and links only web addresses, without opener or referrer', async () => {
    const wrapper = cards([
      project('p1', { technologies: ['C++', 'Vulkan', 'Lua', 'Python', 'Rust'], liveUrl: 'https://ember.example.org', featured: true }),
      project('p2', { liveUrl: 'javascript:alert(1)' }),
    ])
    await nextTick()
    const [first, second] = wrapper.findAll('[data-testid="portfolio-project-card"]')
    expect(first!.findAll('.badge-outline').map(node => node.text())).toEqual(['C++', 'Vulkan', 'Lua'])
    expect(first!.text()).toContain('+2')
    expect(first!.text()).toContain('Featured')
    const link = first!.get('a')
    expect(link.attributes()).toMatchObject({ href: 'https://ember.example.org/', target: '_blank', rel: 'noopener noreferrer' })
    expect(second!.find('a').exists()).toBe(false)
  })

  it('emits moves with the project and direction', async () => {
    const wrapper = cards([project('p1'), project('p2')])
    await wrapper.findAll('[data-testid="portfolio-move-down"]')[0]!.trigger('click')
    await wrapper.findAll('[data-testid="portfolio-move-up"]')[1]!.trigger('click')
    expect(wrapper.emitted('move')!.map(([moved, direction]) => [(moved as PortfolioProject).id, direction])).toEqual([['p1', 'down'], ['p2', 'up']])
  })
})

describe('project dialog picture', () => {
  function dialog() {
    const context = () => ({ apiBase: server.origin, pageUrl: window.location.href })
    const store = createPortfolioStore({
      api: createApiClient({ baseUrl: server.origin, getKey: () => KEY, onUnauthorized: () => {} }),
      portfolio: ref<Portfolio | null>(null), projects: ref<PortfolioProject[]>([]), loading: ref(false), t: key => key,
      download: async () => '', requestJson: (path, init) => requestJson(context(), () => KEY, path, init),
    })
    const wrapper = mountWith(PortfolioProjectModal, {
      open: true, editing: false, projectForm: emptyProjectForm(), newTech: '', technologySuggestions: [],
      uploadImage: store.uploadImage, importImage: store.importImage,
      'onUpdate:projectForm': (form: unknown) => wrapper.setProps({ projectForm: form }),
    })
    const status = () => document.querySelector('[data-testid="portfolio-project-image-status"]')!.textContent!.trim()
    const field = () => document.querySelector('[data-testid="portfolio-project-image"]') as HTMLInputElement
    return { wrapper, status, field }
  }
  const mediaPosts = () => server.requests.filter(request => request.method === 'POST' && request.url === '/api/portfolio/media')

  it('imports an http(s) address when the field is left and shows the stack\'s reason when that fails; other values stay unsent', async () => {
    const { status, field } = dialog()
    await nextTick()
    const before = mediaPosts().length
    for (const value of ['javascript:alert(1)', 'images/a.png']) {
      field().value = value
      field().dispatchEvent(new Event('input'))
      await flushPromises()
      field().dispatchEvent(new Event('blur'))
      await flushPromises()
    }
    expect(mediaPosts().length).toBe(before)
    field().value = 'https://images.example.org/a.png'
    field().dispatchEvent(new Event('input'))
    await flushPromises()
    field().dispatchEvent(new Event('blur'))
    await until(() => status() === 'images.example.org answered 404')
    expect(JSON.parse(mediaPosts().at(-1)!.body.toString())).toEqual({ url: 'https://images.example.org/a.png' })
    // The address stays what the user typed.
    expect(field().value).toBe('https://images.example.org/a.png')
  })

  it('uploads a chosen picture, puts its media path in the form and shows its thumbnail; another file type is refused before sending', async () => {
    const created = vi.spyOn(URL, 'createObjectURL').mockImplementation(() => 'blob:thumb')
    const revoked = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {})
    try {
      const { wrapper, status, field } = dialog()
      await nextTick()
      const input = document.querySelector('[data-testid="portfolio-project-file"]') as HTMLInputElement
      const choose = (file: File) => {
        Object.defineProperty(input, 'files', { value: [file], configurable: true })
        input.dispatchEvent(new Event('change'))
      }
      const before = mediaPosts().length
      choose(new File(['GIF89a'], 'a.gif', { type: 'image/gif' }))
      await flushPromises()
      expect(status()).toBe('Use a PNG, JPEG or WebP image.')
      expect(mediaPosts().length).toBe(before)

      choose(new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], 'a.png', { type: 'image/png' }))
      await until(() => document.querySelector('[data-testid="portfolio-project-thumbnail"] img') !== null)
      expect(mediaPosts().at(-1)!.headers['content-type']).toBe('image/png')
      expect(status()).toBe('Image ready (48 × 32)')
      expect(field().value).toBe('/api/portfolio/media/m1')
      expect(document.querySelector('[data-testid="portfolio-project-thumbnail"] img')!.getAttribute('src')).toBe('blob:thumb')
      expect(wrapper.emitted('update:projectForm')!.at(-1)![0]).toMatchObject({ image: '/api/portfolio/media/m1' })
    }
    finally {
      created.mockRestore()
      revoked.mockRestore()
    }
  })
})
