// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { createSettingsStore } from '~/stores/settings'
import { createUserStore } from '~/stores/user'
import { createApiClient } from '~/utils/transport/apiClient'
import type { SettingsRecord } from '~/utils/records/settings/settingsRecord'
import type { UserProfile } from '~/utils/records/user/userProfile'
import { sendJson, startServer, type TestServer } from '../support/httpServer'

let server: TestServer
let stored: Record<string, unknown>

const t = (key: string) => `t(${key})`
const requests = (method: string, path: string) => server.requests.filter(r => r.method === method && r.url.split('?')[0] === path)

function store() {
  const api = createApiClient({ baseUrl: server.origin, getKey: () => 'tully_testkey', onUnauthorized: () => {} })
  return createSettingsStore({ api, settings: ref<SettingsRecord | null>(null), loading: ref(false), t })
}

beforeAll(async () => {
  server = await startServer()
  // A short delay keeps the first GET in flight while the second caller arrives.
  server.on('GET', '/api/settings', (_req, res) => setTimeout(() => sendJson(res, 200, stored), 20))
  server.on('PUT', '/api/settings', (req, res) => {
    const body = JSON.parse(req.body.toString())
    if (body.theme === 'explode') return sendJson(res, 422, { error: 'invalid', message: 'Theme key sk-abcdefghijklmnop1 is bad' })
    stored = { ...stored, ...body }
    sendJson(res, 200, stored)
  })
  server.on('PUT', '/api/settings/api-keys', (_req, res) => sendJson(res, 502, { error: 'upstream' }))
  server.on('GET', '/api/settings/export', (_req, res) => sendJson(res, 200, { version: 1, settings: {} }))
  server.on('POST', '/api/settings/test-api-key', (req, res) => {
    const body = JSON.parse(req.body.toString())
    if (body.provider === 'local') return sendJson(res, 200, { valid: true, provider: 'local', selectedModel: 'llama3.2', availableModels: ['llama3.2'] })
    if (body.provider === 'gemini') return sendJson(res, 200, { valid: 'maybe' })
    sendJson(res, 500, { error: 'boom' })
  })
})
afterAll(() => server.close())
beforeEach(() => {
  server.requests.length = 0
  stored = { id: 'settings-1', theme: 'business', hasLocalKey: true }
})

describe('settings store', () => {
  it('shares one in-flight GET between simultaneous callers and then serves the held copy', async () => {
    const settingsStore = store()
    const [a, b] = await Promise.all([settingsStore.fetchSettings(), settingsStore.fetchSettings()])
    expect(requests('GET', '/api/settings')).toHaveLength(1)
    expect(a).toBe(b)
    expect(settingsStore.settings.value?.theme).toBe('business')
    await settingsStore.fetchSettings()
    expect(requests('GET', '/api/settings')).toHaveLength(1)
    await settingsStore.fetchSettings({ force: true })
    expect(requests('GET', '/api/settings')).toHaveLength(2)
    expect(settingsStore.loading.value).toBe(false)
  })

  it('fails with the catalogue text on a body without id and keeps nothing', async () => {
    stored = { theme: 'business' }
    const settingsStore = store()
    await expect(settingsStore.fetchSettings()).rejects.toThrow('t(apiErrors.settings.invalidPayload)')
    expect(settingsStore.settings.value).toBeNull()
    expect(settingsStore.isAiConfigurationIncomplete.value).toBe(false)
  })

  it('reloads with force after a write and keeps the held record when a write fails', async () => {
    const settingsStore = store()
    await settingsStore.fetchSettings()
    await settingsStore.updateSettings({ theme: 'corporate' })
    expect(JSON.parse(requests('PUT', '/api/settings')[0]!.body.toString())).toEqual({ theme: 'corporate' })
    expect(requests('GET', '/api/settings')).toHaveLength(2)
    expect(settingsStore.settings.value?.theme).toBe('corporate')

    const held = settingsStore.settings.value
    await expect(settingsStore.updateSettings({ theme: 'explode' })).rejects.toThrow(/^t\(apiErrors\.settings\.updateFailed\)$/)
    await expect(settingsStore.updateApiKeys({ geminiApiKey: 'AIza...' })).rejects.toThrow('t(apiErrors.settings.updateApiKeysFailed)')
    expect(settingsStore.settings.value).toBe(held)
    expect(requests('GET', '/api/settings')).toHaveLength(2)
    expect(settingsStore.loading.value).toBe(false)
  })

  it('never fails a provider test', async () => {
    const settingsStore = store()
    expect(await settingsStore.testApiKey('local', 'http://localhost:11434/v1')).toEqual({ valid: true, provider: 'local', selectedModel: 'llama3.2', availableModels: ['llama3.2'] })
    expect(JSON.parse(requests('POST', '/api/settings/test-api-key')[0]!.body.toString())).toEqual({ provider: 'local', key: 'http://localhost:11434/v1' })
    expect(await settingsStore.testApiKey('gemini', 'k', 'gemini-1.5-pro')).toEqual({ valid: false, diagnosticCode: 'error' })
    expect(await settingsStore.testApiKey('openai', 'k')).toEqual({ valid: false, diagnosticCode: 'error' })
  })

  // The normaliser is a separate chunk fetched beside the request; a chunk that cannot load is a failed fetch.
  it('fails with the fetch text and keeps nothing when the normaliser cannot be loaded', async () => {
    vi.doMock('~/utils/records/settings/settingsRecord', () => {
      throw new Error('Failed to fetch dynamically imported module')
    })
    try {
      const settingsStore = store()
      await expect(settingsStore.fetchSettings()).rejects.toThrow(/^t\(apiErrors\.settings\.fetchFailed\)$/)
      expect(settingsStore.settings.value).toBeNull()
      expect(settingsStore.loading.value).toBe(false)
    }
    finally {
      vi.doUnmock('~/utils/records/settings/settingsRecord')
    }
    expect((await store().fetchSettings())?.theme).toBe('business')
  })

  it('returns the export body', async () => {
    expect(await store().exportWorkspace()).toEqual({ version: 1, settings: {} })
  })
})

describe('user store', () => {
  it('normalises what it reads and writes, and fails with catalogue texts', async () => {
    server.on('GET', '/api/user/profile', (_req, res) => sendJson(res, 200, { name: 'Sam', technicalSkills: ['C++', 1] }))
    server.on('PUT', '/api/user/profile', (req, res) => {
      const body = JSON.parse(req.body.toString())
      if (body.name === 'fail') return sendJson(res, 500, { error: 'db' })
      sendJson(res, 200, body.name === 'text' ? 'not a record' : { id: 'u1', ...body })
    })
    const api = createApiClient({ baseUrl: server.origin, getKey: () => null, onUnauthorized: () => {} })
    const userStore = createUserStore({ api, profile: ref<UserProfile | null>(null), loading: ref(false), t })
    expect(await userStore.fetchProfile()).toMatchObject({ id: 'default', name: 'Sam', technicalSkills: ['C++'] })
    expect(await userStore.updateProfile({ name: 'Alex' })).toMatchObject({ id: 'u1', name: 'Alex' })
    await expect(userStore.updateProfile({ name: 'fail' })).rejects.toThrow('t(apiErrors.user.updateFailed)')
    await expect(userStore.updateProfile({ name: 'text' })).rejects.toThrow('t(apiErrors.user.invalidPayload)')
    expect(userStore.profile.value?.name).toBe('Alex')
    expect(userStore.loading.value).toBe(false)
  })
})
