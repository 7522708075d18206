// A strict RFC 8259 reader for JSON the client did not get through the API client (socket frames, editor text,
// stored documents). It never throws: anything outside the grammar yields undefined.
import type { ZodType } from 'zod'

// JSON.parse follows the JSON grammar (whitespace, strings without raw control characters, number forms, no
// trailing text); the one gap is a number too large for a double, which it turns into Infinity.
const JSON_WHITESPACE_ONLY = /^[ \t\n\r]*$/
export function parseStrictJson(input: unknown): unknown {
  if (typeof input !== 'string' || JSON_WHITESPACE_ONLY.test(input)) return undefined
  let finite = true
  let value: unknown
  try {
    value = JSON.parse(input, (_key, item: unknown) => {
      if (typeof item === 'number' && !Number.isFinite(item)) finite = false
      return item
    })
  }
  catch {
    return undefined
  }
  return finite ? value : undefined
}

/** Parses strictly, then validates against a schema; a mismatch yields undefined. */
export function parseStrictJsonWith<T>(input: unknown, schema: ZodType<T>): T | undefined {
  const value = parseStrictJson(input)
  if (value === undefined) return undefined
  const checked = schema.safeParse(value)
  return checked.success ? checked.data : undefined
}

const isPlainRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)
  && (Object.getPrototypeOf(value) === Object.prototype || Object.getPrototypeOf(value) === null)

function roundTrip(value: unknown): unknown {
  try {
    return parseStrictJson(JSON.stringify(value))
  }
  catch {
    return undefined // cycles and BigInt cannot be written as JSON
  }
}

/** A deep copy of a plain record made through JSON; anything else gives undefined. */
export function cloneJsonRecord<T extends Record<string, unknown>>(value: unknown): T | undefined {
  if (!isPlainRecord(value)) return undefined
  const copy = roundTrip(value)
  return isPlainRecord(copy) ? (copy as T) : undefined
}

/** A deep copy of a list made through JSON; anything else gives undefined. */
export function cloneJsonList<T = unknown>(value: unknown): T[] | undefined {
  if (!Array.isArray(value)) return undefined
  const copy = roundTrip(value)
  return Array.isArray(copy) ? (copy as T[]) : undefined
}
