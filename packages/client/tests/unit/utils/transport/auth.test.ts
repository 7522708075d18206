import { describe, expect, it } from 'vitest'
import { keyUsable, type AuthStatus } from '~/utils/transport/auth'

const BOOTSTRAP: AuthStatus = { authRequired: true, configured: false, bootstrapRequired: true, setupTokenConfigured: false }
const EXISTING: AuthStatus = { authRequired: true, configured: true, bootstrapRequired: false, setupTokenConfigured: false }
const OPEN: AuthStatus = { authRequired: false, configured: false, bootstrapRequired: false, setupTokenConfigured: false }

describe('whether calls that need a key may be sent', () => {
  it.each([
    ['a first start (no key anywhere)', BOOTSTRAP, null, false, 1],
    ['a key required but not held here', EXISTING, null, false, 1],
    ['a blank stored key', EXISTING, '   ', false, 1],
    ['a stack without auth', OPEN, null, true, 1],
    // With a key the status is not asked at all: a stale key is found out by the first call's 401.
    ['a held key', EXISTING, 'tully_key', true, 0],
  ])('%s', async (_label, status, storedKey, usable, statusCalls) => {
    let asked = 0
    const check = async () => { asked += 1; return status }
    expect(await keyUsable(check, storedKey)).toBe(usable)
    expect(asked).toBe(statusCalls)
  })
})
