import { describe, expect, it } from 'vitest'
import type { AuthStatus } from '~/utils/transport/auth'
import { loadSetupBootstrap } from '~/utils/pages/setup/setupBootstrap'

const BOOTSTRAP: AuthStatus = { authRequired: true, configured: false, bootstrapRequired: true, setupTokenConfigured: true }
const EXISTING: AuthStatus = { authRequired: true, configured: true, bootstrapRequired: false, setupTokenConfigured: true }
const OPEN: AuthStatus = { authRequired: false, configured: false, bootstrapRequired: false, setupTokenConfigured: false }

type StoredProfile = { name?: string, currentRole?: string } | Error

async function load(status: AuthStatus, storedKey: string | null, stats: { data: unknown, error: unknown } | Error = { data: { profile: {} }, error: null }, settingsFail = false, profile: StoredProfile = {}) {
  const calls: string[] = []
  const loaded = await loadSetupBootstrap({
    checkAuthStatus: async () => { calls.push('status'); return status },
    getStoredKey: () => storedKey,
    fetchSettings: async () => {
      calls.push('settings')
      if (settingsFail) throw new Error('Failed to fetch settings')
      return { localModelEndpoint: 'http://localhost:8080/v1' }
    },
    fetchDashboardStats: async () => {
      calls.push('stats')
      if (stats instanceof Error) throw stats
      return stats
    },
    fetchProfile: async () => {
      calls.push('profile')
      if (profile instanceof Error) throw profile
      return profile
    },
  })
  return { loaded, calls }
}

describe('loading the setup page', () => {
  it.each([
    ['a workspace without any key', BOOTSTRAP, null, ['status']],
    // A new browser on an installed workspace must still reach the "Existing API key" field.
    ['a key required but not held here', EXISTING, null, ['status']],
    ['a held key', EXISTING, 'tully_key', ['status', 'settings', 'profile', 'stats']],
    ['a stack without auth', OPEN, null, ['status', 'settings', 'profile', 'stats']],
  ])('reads only what it may with %s', async (_label, status, key, calls) => {
    expect((await load(status, key)).calls).toEqual(calls)
  })

  it('prefills the stored endpoint and keeps the statistics', async () => {
    expect((await load(OPEN, null)).loaded).toEqual({ status: OPEN, localModelEndpoint: 'http://localhost:8080/v1', stats: { profile: {} } })
  })

  // A revisit edits what is stored: the form starts from the stored name and role, never from blanks.
  it.each([
    ['a stored name and role', { name: 'Ada Quill', currentRole: 'Level Designer' }, { name: 'Ada Quill', currentRole: 'Level Designer' }],
    ['blank stored texts', { name: '  ', currentRole: '' }, {}],
    ['an unreadable profile', new Error('offline'), {}],
  ])('prefills the profile fields from %s', async (_label, profile, expected) => {
    const { loaded } = await load(EXISTING, 'tully_key', undefined, false, profile)
    expect({ name: loaded.name, currentRole: loaded.currentRole }).toEqual({ name: undefined, currentRole: undefined, ...expected })
  })

  it('treats unreadable statistics as none, but fails on unreadable settings', async () => {
    expect((await load(OPEN, null, { data: null, error: { status: 500 } })).loaded.stats).toBeNull()
    expect((await load(OPEN, null, new Error('offline'))).loaded.stats).toBeNull()
    await expect(load(OPEN, null, undefined, true)).rejects.toThrow('Failed to fetch settings')
  })
})
