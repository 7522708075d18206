// @vitest-environment node
// The settings and profile stores and the auth calls against the real stack (built by scripts/build).
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { createSettingsStore } from '~/stores/settings'
import { createUserStore } from '~/stores/user'
import { createApiClient } from '~/utils/transport/apiClient'
import { checkAuthStatus, initAuth } from '~/utils/transport/auth'
import { defaultJobTaxonomy } from '~/utils/records/settings/jobTaxonomy'
import type { SettingsRecord } from '~/utils/records/settings/settingsRecord'
import type { UserProfile } from '~/utils/records/user/userProfile'
import { hasStackBinary, startStack, type RunningStack } from '../support/realStack'

const t = (key: string) => key

describe.skipIf(!hasStackBinary)('stores against the real stack', () => {
  let stack: RunningStack
  let key: string | null = null
  let api: ReturnType<typeof createApiClient>

  beforeAll(async () => {
    stack = await startStack()
    api = createApiClient({ baseUrl: stack.origin, getKey: () => key, onUnauthorized: () => { key = null } })
  })
  afterAll(() => stack?.stop())

  it('mints the first key through init, after which the key is required and accepted', async () => {
    expect(await checkAuthStatus(api)).toMatchObject({ authRequired: true, bootstrapRequired: true, setupTokenConfigured: true })
    await expect(initAuth(api, 'not-the-token', 'Failed to init auth')).rejects.toThrow(/\S/)
    const result = await initAuth(api, ` ${stack.setupToken} `, 'Failed to init auth')
    expect(result.configured).toBe(true)
    expect(result.apiKey).toMatch(/^tully_[A-Za-z0-9_-]{16,}$/)
    key = result.apiKey!
    expect(await checkAuthStatus(api)).toMatchObject({ authRequired: true, bootstrapRequired: false })
  })

  it('reads the stored settings and writes them back', async () => {
    const store = createSettingsStore({ api, settings: ref<SettingsRecord | null>(null), loading: ref(false), t })
    const settings = (await store.fetchSettings())!
    expect(settings.id).toMatch(/\S/)
    // Both sides derive the default taxonomy by the same id rule.
    expect(settings.jobTaxonomy?.keywords.map(keyword => keyword.id)).toEqual(defaultJobTaxonomy().keywords.map(keyword => keyword.id))

    await store.updateSettings({ theme: 'business' })
    expect(store.settings.value?.theme).toBe('business')
    await expect(store.updateSettings({ localModelEndpoint: 'http://192.168.1.5:11434/v1' })).rejects.toThrow('apiErrors.settings.updateFailed')
    expect(store.settings.value?.localModelEndpoint).not.toBe('http://192.168.1.5:11434/v1')

    const exported = await store.exportWorkspace()
    await store.importWorkspace(exported)
    expect(store.settings.value?.theme).toBe('business')
  })

  it('round-trips the user profile', async () => {
    const user = createUserStore({ api, profile: ref<UserProfile | null>(null), loading: ref(false), t })
    await user.fetchProfile()
    expect(await user.updateProfile({ name: 'Sam', technicalSkills: ['C++'] })).toMatchObject({ name: 'Sam', technicalSkills: ['C++'] })
  })

  it('forgets a key the stack rejects', async () => {
    key = 'tully_notavalidkeynotavalidkey'
    const { error } = await api.api.settings.get()
    expect(error?.status).toBe(401)
    expect(key).toBeNull()
  })
})
