import { describe, expect, it } from 'vitest'
import { authRedirect, guardSkipsStatusCheck } from '~/utils/shell/authGuard'

describe('auth guard decision', () => {
  it.each([
    ['/jobs', true, null, '/setup'],
    ['/jobs', true, '', '/setup'],
    ['/jobs', true, '   ', '/setup'],
    ['/jobs', true, 'tully_abcdefghijklmnopqrstuvwxyz', undefined],
    ['/jobs', false, null, undefined],
    ['/', true, undefined, '/setup'],
    ['/setup', true, null, undefined],
    ['/setup/', true, null, undefined],
  ])('%s with key required %s and key %j → %j', (path, authRequired, key, expected) => {
    expect(authRedirect(path, { authRequired }, key)).toBe(expected)
  })

  it('skips the status call only for the setup page', () => {
    expect(guardSkipsStatusCheck('/setup')).toBe(true)
    expect(guardSkipsStatusCheck('/setup?x=1')).toBe(true)
    expect(guardSkipsStatusCheck('/settings')).toBe(false)
  })
})
