// Helpers every store is built from: the counted loading flag, turning call results into values or failures with
// catalogue messages, and wrapping outcomes for pages.
import type { Ref } from 'vue'
import { isRecord } from './coerce'

// One counter per flag object, so overlapping actions keep the flag raised until the last one ends.
const counters = new WeakMap<Ref<boolean>, number>()

export async function withLoading<T>(flag: Ref<boolean>, action: () => Promise<T> | T): Promise<T> {
  counters.set(flag, (counters.get(flag) ?? 0) + 1)
  flag.value = true
  try {
    return await action()
  }
  finally {
    const remaining = (counters.get(flag) ?? 1) - 1
    counters.set(flag, remaining)
    if (remaining <= 0) {
      counters.delete(flag)
      flag.value = false
    }
  }
}

/** Fails with the catalogue message (never the server's own text) when the call returned an error. */
export function assertNoError(error: unknown, message: string): void {
  if (error !== null && error !== undefined) throw new Error(message)
}

export function requireValue<T>(value: T | null | undefined, message: string): T {
  if (value === null || value === undefined) throw new Error(message)
  return value
}

export type Result<T> = { ok: true, value: T } | { ok: false, error: Error }

function toError(reason: unknown, fallback: string): Error {
  if (reason instanceof Error) return reason
  if (typeof reason === 'string' && reason.trim() !== '') return new Error(reason)
  return new Error(fallback)
}

export async function toResult<T>(operation: Promise<T> | (() => Promise<T> | T), fallback: string): Promise<Result<T>> {
  try {
    const value = await (typeof operation === 'function' ? operation() : operation)
    return { ok: true, value }
  }
  catch (reason) {
    return { ok: false, error: toError(reason, fallback) }
  }
}

export type Settled<T> = { status: 'fulfilled', value: T } | { status: 'rejected', reason: Error }

export async function settle<T>(operation: Promise<T> | (() => Promise<T> | T)): Promise<Settled<T>> {
  try {
    const value = await (typeof operation === 'function' ? operation() : operation)
    return { status: 'fulfilled', value }
  }
  catch (reason) {
    if (reason instanceof Error) return { status: 'rejected', reason }
    if (typeof reason === 'string' || typeof reason === 'number' || typeof reason === 'boolean') {
      return { status: 'rejected', reason: new Error(String(reason)) }
    }
    if (reason === null || reason === undefined) return { status: 'rejected', reason: new Error('null rejection') }
    return { status: 'rejected', reason: new Error('object rejection') }
  }
}

/** A record or list body; a record with a non-empty `error` fails; a `data` member is unwrapped. */
export function unwrapPayload<T = unknown>(body: unknown, message: string): T {
  if (Array.isArray(body)) return body as T
  if (!isRecord(body)) throw new Error(message)
  const error = body.error
  if (error !== undefined && error !== null && error !== '' && error !== false) throw new Error(message)
  return ('data' in body ? body.data : body) as T
}

/** Reads an API result record: no `data` fails with the message; an `error` fails with the formatter's text. */
export function unwrapData<T = unknown>(
  result: unknown,
  message: string,
  formatError: (error: unknown, message: string) => string = (_error, fallback) => fallback,
): T {
  if (!isRecord(result) || !('data' in result)) throw new Error(message)
  if (result.error) throw new Error(formatError(result.error, message))
  if (result.data === undefined || result.data === null) throw new Error(message)
  return result.data as T
}
