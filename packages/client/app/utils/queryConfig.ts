// Defaults of the shared query cache, read from the public runtime configuration.

export const DEFAULT_STALE_TIME_MS = 60_000
export const DEFAULT_RETRY_COUNT = 1
export const DEFAULT_REFETCH_ON_FOCUS = true

/** A number or numeric text; not finite gives the default, negative counts as 0. */
export function readCount(value: unknown, fallback: number): number {
  const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN
  if (!Number.isFinite(number)) return fallback
  return Math.max(0, number)
}

/** true, false, or their texts in any case; anything else gives the default. */
export function readFlag(value: unknown, fallback: boolean): boolean {
  if (typeof value === 'boolean') return value
  if (typeof value === 'string') {
    const text = value.trim().toLowerCase()
    if (text === 'true') return true
    if (text === 'false') return false
  }
  return fallback
}

export interface QueryDefaults {
  staleTime: number
  retry: number
  refetchOnWindowFocus: boolean
}

export function queryDefaults(config: Record<string, unknown>): QueryDefaults {
  return {
    staleTime: readCount(config.queryStaleTimeMs, DEFAULT_STALE_TIME_MS),
    retry: readCount(config.queryRetryCount, DEFAULT_RETRY_COUNT),
    refetchOnWindowFocus: readFlag(config.queryRefetchOnFocus, DEFAULT_REFETCH_ON_FOCUS),
  }
}
