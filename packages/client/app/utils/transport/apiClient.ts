// The one API client: Eden Treaty used untyped as a path builder over the stack's `/api` routes.
// `api.jobs.saved.get()` reads /api/jobs/saved; `api.automation.runs[pathSegment(id)].get()` reads one run.
// Every call resolves to a result record; nothing is thrown.
import { treaty } from '@elysiajs/eden/treaty2'
import { apiOrigin } from './apiUrl'

export class ApiError extends Error {
  readonly status: number
  readonly value: unknown

  constructor(status: number, value: unknown, message?: string) {
    // Only a text body is the error's own message; a record body is read by getErrorMessage through `value`.
    super(message ?? (typeof value === 'string' ? value : ''))
    this.name = 'ApiError'
    this.status = status
    this.value = value
  }
}

export interface ApiResult<T = unknown> {
  data: T | null
  error: ApiError | null
  status: number
  headers?: Headers
  response?: Response
}

// Untyped on purpose: the stack is not a TypeScript program, so the path builder carries no route types. Any
// segment name is a path segment; `get`/`head` take `{ query }`, the other methods `(body, { query })`, and every
// call resolves to an `ApiResult`.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type ApiNode = any

/** The root of the client: `client.api.<group>` for the seventeen route groups under /api. */
export type ApiClient = { api: ApiNode }

export interface ApiClientOptions {
  /** The configured `apiBase`; turned into its API-origin form. */
  baseUrl: string | null | undefined
  getKey: () => string | null | undefined
  onUnauthorized: () => void
  pageUrl?: string
  fetcher?: typeof fetch
}

const NOT_THENABLE = new Set(['then', 'catch', 'finally'])

function isPromiseLike(value: unknown): value is Promise<unknown> {
  return typeof value === 'object' && value !== null && typeof (value as Promise<unknown>).then === 'function'
}

function toApiResult(raw: unknown): ApiResult {
  const result = raw as { data: unknown, error: unknown, status: number, headers?: Headers, response?: Response }
  if (!result.error) return { data: result.data, error: null, status: result.status, headers: result.headers, response: result.response }
  const failure = result.error as { status?: number, value?: unknown }
  const status = typeof failure.status === 'number' ? failure.status : result.status
  const value = failure.value
  // A request that never reached the stack carries the underlying failure; its text is the message.
  const message = value instanceof Error ? value.message : undefined
  return { data: null, error: new ApiError(status, value, message), status, headers: result.headers, response: result.response }
}

// Eden throws only when a body labelled JSON does not parse; that is a broken answer, not a lost request.
function malformedBody(cause: unknown): ApiResult {
  const error = new ApiError(502, cause, 'The service returned a malformed response')
  return { data: null, error, status: 502 }
}

function wrap(node: unknown): ApiNode {
  return new Proxy(function () {}, {
    get(_target, prop) {
      if (typeof prop !== 'string' || NOT_THENABLE.has(prop)) return undefined
      return wrap((node as Record<string, unknown>)[prop])
    },
    apply(_target, _self, args) {
      const out = (node as (...a: unknown[]) => unknown)(...args)
      return isPromiseLike(out) ? out.then(toApiResult, malformedBody) : wrap(out)
    },
  }) as unknown as ApiNode
}

export function createApiClient(options: ApiClientOptions): ApiClient {
  const base = apiOrigin(options.baseUrl, options.pageUrl)
  const client = treaty<any>(base, {
    keepDomain: true,
    // Timestamps stay ISO-8601 text: every normaliser reads them as text.
    parseDate: false,
    fetch: { credentials: 'include' },
    fetcher: options.fetcher,
    // Computed per request, so a key stored or cleared later applies to the next call. No key, no header.
    headers: () => {
      const key = options.getKey()
      return key ? { authorization: `Bearer ${key}` } : undefined
    },
    onResponse: (response: Response) => {
      if (response.status === 401) options.onUnauthorized()
      // Eden hands the hook a clone; left unread, a long event stream would pile up in its tee buffer.
      if (response.headers.get('content-type')?.startsWith('text/event-stream')) response.body?.cancel().catch(() => {})
      return undefined
    },
  } as any)
  return wrap(client) as unknown as ApiClient
}
