import { describe, expect, it } from 'vitest'
import { accessKeyCookie, createAccessKeyStore } from '~/utils/transport/accessKey'

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial))
  return {
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => void data.set(key, value),
    removeItem: (key: string) => void data.delete(key),
    data,
  }
}

describe('access key store', () => {
  it('survives a restart through storage and mirrors every change to the cookie', () => {
    const storage = memoryStorage()
    const cookies: string[] = []
    const first = createAccessKeyStore({ storage, writeCookie: c => cookies.push(c) })
    expect(first.get()).toBeNull()
    first.set('  tully_abcdefghijklmnopqrstu  ')
    expect(first.key.value).toBe('tully_abcdefghijklmnopqrstu')
    expect(cookies.at(-1)).toBe('tully_api_key=tully_abcdefghijklmnopqrstu; Path=/; SameSite=Strict; Secure')

    const afterRestart = createAccessKeyStore({ storage, writeCookie: () => {} })
    expect(afterRestart.get()).toBe('tully_abcdefghijklmnopqrstu')
    afterRestart.set(null)
    expect(storage.data.size).toBe(0)
    expect(createAccessKeyStore({ storage }).get()).toBeNull()
  })

  it('treats a blank key as no key and keeps working when storage throws', () => {
    const failing = { getItem: () => { throw new Error('denied') }, setItem: () => { throw new Error('quota') }, removeItem: () => {} }
    const store = createAccessKeyStore({ storage: failing, writeCookie: () => { throw new Error('blocked') } })
    store.set('   ')
    expect(store.get()).toBeNull()
    store.set('tully_abcdefghijklmnop')
    expect(store.get()).toBe('tully_abcdefghijklmnop')
  })

  it('expires the cookie mirror when the key is cleared', () => {
    expect(accessKeyCookie(null)).toBe('tully_api_key=; Path=/; SameSite=Strict; Secure; Max-Age=0')
  })
})
