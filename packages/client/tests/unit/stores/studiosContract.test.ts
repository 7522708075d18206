// @vitest-environment node
// The studios store and the analytics read against the real stack: the seeded directory normalises whole, a write
// round-trips every field the pages show, a refused write keeps its catalogue text, and the figures add up.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { createStudiosStore } from '~/stores/studios'
import { loadStudioAnalytics } from '~/utils/pages/studios/studioAnalytics'
import type { Studio } from '~/utils/records/studios/studioRecord'
import { createApiClient, type ApiClient } from '~/utils/transport/apiClient'
import { initAuth } from '~/utils/transport/auth'
import { hasStackBinary, startStack, type RunningStack } from '../support/realStack'

describe.skipIf(!hasStackBinary)('studios store against the real stack', () => {
  let stack: RunningStack
  let key: string | null = null
  let api: ApiClient
  let store: ReturnType<typeof createStudiosStore>

  beforeAll(async () => {
    stack = await startStack()
    api = createApiClient({ baseUrl: stack.origin, getKey: () => key, onUnauthorized: () => { key = null } })
    key = (await initAuth(api, stack.setupToken, 'Failed to init auth')).apiKey ?? null
    store = createStudiosStore({ api, studios: ref<Studio[]>([]), currentStudio: ref<Studio | null>(null), loading: ref(false), t: k => k })
  })
  afterAll(() => stack?.stop())

  it('reads every seeded studio', async () => {
    const raw = await (await fetch(`${stack.origin}/api/studios`, { headers: { authorization: `Bearer ${key}` } })).json() as unknown[]
    const loaded = await store.searchStudios()
    expect(loaded.length).toBeGreaterThan(0)
    expect(loaded).toHaveLength(raw.length)
  })

  it('creates, updates, reads and deletes a studio', async () => {
    const created = await store.createStudio({
      name: 'Tidewater Interactive', type: 'Indie', size: '50-199', remoteWork: true, website: 'https://tidewater.example.org',
      culture: { values: ['Kindness'], workStyle: 'Async first' }, games: ['Harbour Lights'],
    })
    expect(created).toMatchObject({ name: 'Tidewater Interactive', type: 'Indie', size: '50-199', remoteWork: true, culture: { values: ['Kindness'], workStyle: 'Async first' } })
    expect(store.studios.value.some(studio => studio.id === created.id)).toBe(true)
    await store.updateStudio(created.id, { location: 'Halifax, Canada' })
    expect((await store.getStudio(created.id)).location).toBe('Halifax, Canada')
    await store.deleteStudio(created.id)
    expect(store.currentStudio.value).toBeNull()
    await expect(store.getStudio(created.id)).rejects.toThrow('apiErrors.studios.fetchFailed')
  })

  it('refuses a scripted website with the catalogue text', async () => {
    await expect(store.createStudio({ name: 'Bad Link', website: 'javascript:alert(1)' })).rejects.toThrow('apiErrors.studios.createFailed')
  })

  it('reads figures that add up to the directory', async () => {
    const { analytics, error } = await loadStudioAnalytics(() => api.api.studios.analytics.get(), 'fallback')
    expect(error).toBe('')
    const total = (await store.searchStudios()).length
    expect(analytics!.totalStudios).toBe(total)
    const sum = (counts: Record<string, number>) => Object.values(counts).reduce((a, b) => a + b, 0)
    expect([sum(analytics!.byType), sum(analytics!.bySize)]).toEqual([total, total])
  })
})
