// The access key the stack issued to this client: one reactive value for the page's life, persisted in the web
// view's storage and mirrored to the `tully_api_key` cookie as far as a page can write it.
import { shallowRef, type ShallowRef } from 'vue'

export const ACCESS_KEY_COOKIE = 'tully_api_key'
export const ACCESS_KEY_STORAGE_KEY = 'tully_api_key'

export interface AccessKeyStore {
  key: Readonly<ShallowRef<string | null>>
  get: () => string | null
  set: (value: string | null | undefined) => void
}

export interface AccessKeyBackends {
  storage?: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null
  /** Receives a full `document.cookie` assignment. */
  writeCookie?: ((cookie: string) => void) | null
}

function browserBackends(): AccessKeyBackends {
  if (typeof window === 'undefined') return {}
  let storage: Storage | null = null
  try {
    storage = window.localStorage
  }
  catch {
    storage = null // storage can be disabled; the key then lives as long as the page
  }
  return { storage, writeCookie: cookie => (document.cookie = cookie) }
}

function cleanKey(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : null
}

// A page cannot set HttpOnly (the browser would drop the whole cookie), so the mirror carries the other attributes.
export function accessKeyCookie(value: string | null): string {
  const attributes = 'Path=/; SameSite=Strict; Secure'
  return value === null
    ? `${ACCESS_KEY_COOKIE}=; ${attributes}; Max-Age=0`
    : `${ACCESS_KEY_COOKIE}=${encodeURIComponent(value)}; ${attributes}`
}

export function createAccessKeyStore(backends: AccessKeyBackends = browserBackends()): AccessKeyStore {
  const { storage, writeCookie } = backends
  let initial: string | null = null
  try {
    initial = cleanKey(storage?.getItem(ACCESS_KEY_STORAGE_KEY))
  }
  catch {
    initial = null
  }
  const key = shallowRef<string | null>(initial)

  function set(value: string | null | undefined): void {
    const next = cleanKey(value)
    key.value = next
    try {
      if (next === null) storage?.removeItem(ACCESS_KEY_STORAGE_KEY)
      else storage?.setItem(ACCESS_KEY_STORAGE_KEY, next)
    }
    catch {
      // Quota or disabled storage: the in-memory key still serves this page.
    }
    try {
      writeCookie?.(accessKeyCookie(next))
    }
    catch {
      // Cookies can be blocked; the bearer header does not depend on them.
    }
  }

  return { key, get: () => key.value, set }
}
