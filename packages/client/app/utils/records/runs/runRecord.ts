// The automation run record as every page sees it: each run the stack sends passes through `normalizeRun`, field by
// field, within the record's limits. A field that breaks its rule reads as its empty value (null, false); only the
// fields a page cannot do without (id, type, status and the two timestamps) make the whole record unreadable.
import { isRecord } from '../../coerce'
import { cloneJsonRecord } from '../../strictJson'
import { RUN_ERROR_CODES } from './runErrorCodes'

export const RUN_TYPES = ['scrape', 'job_apply', 'email'] as const
export type RunType = (typeof RUN_TYPES)[number]

export const RUN_STATUSES = ['pending', 'running', 'success', 'error', 'cancelled'] as const
export type RunStatus = (typeof RUN_STATUSES)[number]

export type RunErrorCode = (typeof RUN_ERROR_CODES)[number]

export interface RunError {
  code: RunErrorCode
  message: string
  details?: Record<string, unknown>
  source?: string
}

export interface AutomationRun {
  id: string
  type: RunType
  status: RunStatus
  jobId: string | null
  userId: string | null
  input: Record<string, unknown> | null
  output: Record<string, unknown> | null
  screenshots: string[] | null
  error: string | RunError | null
  progress: number | null
  currentStep: number | null
  totalSteps: number | null
  startedAt: string | null
  completedAt: string | null
  createdAt: string
  updatedAt: string
  exitCode: number | null
  timedOut: boolean
  aborted: boolean
  executionMs: number | null
}

const TEXT_MAX = 2000

/** A run is live, and worth following, while it waits or runs. */
export const isLiveStatus = (status: unknown): boolean => status === 'pending' || status === 'running'

function pick<T extends string>(value: unknown, allowed: readonly T[]): T | undefined {
  return typeof value === 'string' && (allowed as readonly string[]).includes(value) ? (value as T) : undefined
}

/** A trimmed text of `min`–`max` characters, else null. */
function boundedText(value: unknown, min: number, max: number): string | null {
  if (typeof value !== 'string') return null
  const text = value.trim()
  return text.length >= min && text.length <= max ? text : null
}

/** A non-blank text that parses as a date, else null. */
export function readTimestamp(value: unknown): string | null {
  if (typeof value !== 'string' || value.trim() === '') return null
  return Number.isNaN(Date.parse(value)) ? null : value.trim()
}

function count(value: unknown): number | null {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 ? value : null
}

function readScreenshots(value: unknown): string[] | null {
  if (!Array.isArray(value)) return null
  return value.flatMap((item) => {
    const text = boundedText(item, 1, TEXT_MAX)
    return text === null ? [] : [text]
  })
}

/**
 * A run error as the stack records it. A failure text is never dropped for a detail it breaks: an unknown code reads
 * as `UNKNOWN_ERROR`, an overlong message is cut to the limit.
 */
export function readRunError(value: unknown): string | RunError | null {
  if (typeof value === 'string') {
    const text = value.trim()
    return text === '' ? null : text.slice(0, TEXT_MAX)
  }
  if (!isRecord(value) || typeof value.message !== 'string' || value.message.trim() === '') return null
  const details = cloneJsonRecord(value.details)
  const source = typeof value.source === 'string' && value.source.length >= 1 && value.source.length <= 200 ? value.source : undefined
  return {
    code: pick(value.code, RUN_ERROR_CODES) ?? 'UNKNOWN_ERROR',
    message: value.message.slice(0, TEXT_MAX),
    ...(details ? { details } : {}),
    ...(source ? { source } : {}),
  }
}

/** The run, or undefined when it lacks a readable id, type, status, `createdAt` or `updatedAt`. */
export function normalizeRun(body: unknown): AutomationRun | undefined {
  if (!isRecord(body)) return undefined
  const id = boundedText(body.id, 8, 128)
  const type = pick(body.type, RUN_TYPES)
  const status = pick(body.status, RUN_STATUSES)
  const createdAt = readTimestamp(body.createdAt)
  const updatedAt = readTimestamp(body.updatedAt)
  if (id === null || !type || !status || createdAt === null || updatedAt === null) return undefined
  return {
    id,
    type,
    status,
    jobId: boundedText(body.jobId, 1, 120),
    userId: boundedText(body.userId, 1, 120),
    input: cloneJsonRecord(body.input) ?? null,
    output: cloneJsonRecord(body.output) ?? null,
    screenshots: readScreenshots(body.screenshots),
    error: readRunError(body.error),
    progress: count(body.progress),
    currentStep: count(body.currentStep),
    totalSteps: count(body.totalSteps),
    startedAt: readTimestamp(body.startedAt),
    completedAt: readTimestamp(body.completedAt),
    createdAt,
    updatedAt,
    exitCode: typeof body.exitCode === 'number' && Number.isInteger(body.exitCode) ? body.exitCode : null,
    timedOut: body.timedOut === true,
    aborted: body.aborted === true,
    executionMs: count(body.executionMs),
  }
}

/** The readable runs of a list body; anything but a list reads as no runs. */
export function readRunList(body: unknown): AutomationRun[] {
  if (!Array.isArray(body)) return []
  return body.flatMap((item) => {
    const run = normalizeRun(item)
    return run ? [run] : []
  })
}
