// Authentication status and the first key request. Used by the `auth` guard and the setup page.
import type { ApiClient } from './apiClient'
import { isRecord } from '../coerce'

export interface AuthStatus {
  authRequired: boolean
  configured: boolean
  bootstrapRequired: boolean
  setupTokenConfigured: boolean
}

export interface AuthInitResult {
  configured: boolean
  apiKey?: string
  message?: string
}

// An unreachable stack counts as demanding a key that nobody has yet, so the guard sends the user to /setup.
export const UNREACHABLE_AUTH_STATUS: Readonly<AuthStatus> = {
  authRequired: true,
  configured: false,
  bootstrapRequired: true,
  setupTokenConfigured: false,
}

const flag = (value: unknown, fallback: boolean) => (typeof value === 'boolean' ? value : fallback)

export function readAuthStatus(body: unknown): AuthStatus {
  if (!isRecord(body)) return { ...UNREACHABLE_AUTH_STATUS }
  return {
    authRequired: flag(body.authRequired, true),
    configured: flag(body.configured, false),
    bootstrapRequired: flag(body.bootstrapRequired, false),
    setupTokenConfigured: flag(body.setupTokenConfigured, false),
  }
}

export function readAuthInitResult(body: unknown): AuthInitResult {
  if (!isRecord(body)) return { configured: false }
  const result: AuthInitResult = { configured: body.configured === true }
  if (typeof body.apiKey === 'string') result.apiKey = body.apiKey
  if (typeof body.message === 'string') result.message = body.message
  return result
}

const holdsKey = (storedKey: string | null | undefined) => typeof storedKey === 'string' && storedKey.trim() !== ''

/** True when the stack wants a key this page does not hold yet, so every call but the status would be refused. */
export function keyMissing(status: AuthStatus, storedKey: string | null | undefined): boolean {
  if (status.bootstrapRequired) return true
  return status.authRequired && !holdsKey(storedKey)
}

/**
 * Whether calls that need a key may be sent: a key is stored, or the stack says it wants none. Without a stored key
 * only the status is asked (it needs no key), so a first start never sends a request the stack must refuse.
 */
export async function keyUsable(checkStatus: () => Promise<AuthStatus>, storedKey: string | null | undefined): Promise<boolean> {
  if (holdsKey(storedKey)) return true
  return !keyMissing(await checkStatus(), storedKey)
}

/** Never fails: a failed call reports the unreachable status. */
export async function checkAuthStatus(client: ApiClient): Promise<AuthStatus> {
  try {
    const { data, error } = await client.api.auth.status.get()
    return error ? { ...UNREACHABLE_AUTH_STATUS } : readAuthStatus(data)
  }
  catch {
    return { ...UNREACHABLE_AUTH_STATUS }
  }
}

/**
 * Asks the stack for the first key. The body's only field is the trimmed setup token; without one no body is sent.
 * Fails with the call's own message, else with `initFailedMessage` (the catalogue's `apiErrors.auth.initFailed`).
 */
export async function initAuth(client: ApiClient, setupToken: string | null | undefined, initFailedMessage: string): Promise<AuthInitResult> {
  const token = typeof setupToken === 'string' ? setupToken.trim() : ''
  const { data, error } = token ? await client.api.auth.init.post({ setupToken: token }) : await client.api.auth.init.post()
  if (error) {
    const own = error.message.trim() !== '' ? error.message : isRecord(error.value) && typeof error.value.message === 'string' ? error.value.message : ''
    throw new Error(own.trim() !== '' ? own : initFailedMessage)
  }
  return readAuthInitResult(data)
}
