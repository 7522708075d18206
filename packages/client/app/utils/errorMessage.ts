// Turns anything thrown or returned as an error into one display text, with known credential forms redacted.

export const DEFAULT_ERROR_MESSAGE = 'An unexpected error occurred'
export const REDACTED = '[redacted]'

// Tried in this order at each position, so the longer vendor prefixes win over the plain `sk-` form.
const SECRET_PATTERNS = [
  /sk-proj-[A-Za-z0-9_-]{8,}/, // OpenAI project keys
  /sk-ant-[A-Za-z0-9_-]{8,}/, // Anthropic keys
  /sk-[A-Za-z0-9_-]{16,}/, // other OpenAI-style secret keys
  /AIza[A-Za-z0-9_-]{20,}/, // Google API keys
  /hf_[A-Za-z0-9]{16,}/, // Hugging Face user tokens
  /gsk_[A-Za-z0-9]{16,}/, // Groq keys
  /tully_[A-Za-z0-9_-]{16,}/, // this stack's own access keys
  /[Bb]earer\s+[A-Za-z0-9._~+/-]{12,}={0,2}/, // bearer credentials
]
const SECRETS = new RegExp(SECRET_PATTERNS.map(pattern => pattern.source).join('|'), 'g')

export function redactSecrets(text: string): string {
  return text.replace(SECRETS, REDACTED)
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

const nonBlank = (value: unknown): string | undefined =>
  typeof value === 'string' && value.trim() !== '' ? value : undefined

function pickMessage(error: unknown): string | undefined {
  if (error instanceof Error) {
    const own = nonBlank(error.message)
    if (own) return own
  }
  if (typeof error === 'string') return nonBlank(error)
  if (!isRecord(error)) return undefined
  return nonBlank(error.message) ?? (isRecord(error.value) ? nonBlank(error.value.message) : undefined)
}

export function getErrorMessage(error: unknown, fallback: string = DEFAULT_ERROR_MESSAGE): string {
  const text = pickMessage(error) ?? (nonBlank(fallback) ?? DEFAULT_ERROR_MESSAGE)
  return redactSecrets(text)
}
