// Requests that bypass the API client: file downloads and the endpoint tester. They carry the same key.
import { joinApiUrl, sameOriginForm } from './apiUrl'

export interface RuntimeContext {
  /** The configured `apiBase`; "/" when missing. */
  apiBase: string
  /** The URL of the current page. */
  pageUrl: string
}

export type KeyReader = () => string | null | undefined

const METHODS = ['GET', 'POST', 'PUT', 'DELETE', 'PATCH', 'HEAD'] as const
export type HttpMethod = (typeof METHODS)[number]

export function normalizeMethod(value: unknown): HttpMethod | undefined {
  if (typeof value !== 'string') return undefined
  const upper = value.trim().toUpperCase()
  return (METHODS as readonly string[]).includes(upper) ? (upper as HttpMethod) : undefined
}

/** The bearer header when a key is stored, under any headers the caller passes (the caller's win). */
export function authHeaders(getKey: KeyReader, extra?: HeadersInit): Headers {
  const headers = new Headers()
  const key = getKey()
  if (key) headers.set('Authorization', `Bearer ${key}`)
  new Headers(extra ?? {}).forEach((value, name) => headers.set(name, value))
  return headers
}

export class RawRequestError extends Error {
  readonly status: number
  readonly value: unknown
  constructor(status: number, value: unknown, message: string) {
    super(message)
    this.name = 'RawRequestError'
    this.status = status
    this.value = value
  }
}

async function decodeBody(response: Response): Promise<unknown> {
  const text = await response.text()
  const type = response.headers.get('content-type') ?? ''
  if (type.includes('application/json') && text !== '') {
    try {
      return JSON.parse(text)
    }
    catch {
      return text
    }
  }
  return text
}

/** Joins the base and the path, sends with the key and returns the decoded body; fails outside 200–299. */
export async function requestJson<T = unknown>(context: RuntimeContext, getKey: KeyReader, path: string, init: RequestInit = {}): Promise<T> {
  const response = await fetch(joinApiUrl(context.apiBase, path, context.pageUrl), {
    credentials: 'include',
    ...init,
    headers: authHeaders(getKey, init.headers),
  })
  const body = await decodeBody(response)
  if (!response.ok) {
    const message = typeof body === 'string' && body.trim() !== '' ? body : `Request failed with status ${response.status}`
    throw new RawRequestError(response.status, body, message)
  }
  return body as T
}

export type RawBodyType = 'text' | 'json' | 'blob' | 'arrayBuffer'

export interface RawResponse<T = unknown> {
  response: Response
  status: number
  ok: boolean
  headers: Headers
  body: T
}

/** Sends a URL with the key and credentials; the body is read as text unless another type is asked for. */
export async function rawRequest<T = string>(url: string, getKey: KeyReader, init: RequestInit = {}, bodyType: RawBodyType = 'text'): Promise<RawResponse<T>> {
  const response = await fetch(url, { credentials: 'include', ...init, headers: authHeaders(getKey, init.headers) })
  const body = (await response[bodyType]()) as T
  return { response, status: response.status, ok: response.ok, headers: response.headers, body }
}

/**
 * The file name of a `content-disposition` header: an RFC 5987 `filename*=UTF-8''…` value (not decoded), then a
 * quoted `filename`, then a bare one; otherwise the fallback.
 */
export function fileNameFromDisposition(header: string | null | undefined, fallback: string): string {
  if (!header) return fallback
  const extended = /filename\*\s*=\s*UTF-8''([^;]+)/i.exec(header)
  if (extended?.[1]) return extended[1]
  const quoted = /filename\s*=\s*"([^"]*)"/i.exec(header)
  if (quoted?.[1]) return quoted[1]
  const bare = /filename\s*=\s*([^;]+)/i.exec(header)
  const bareName = bare?.[1]?.trim()
  return bareName ? bareName : fallback
}

function isPassThroughBody(body: unknown): body is BodyInit {
  return typeof body === 'string'
    || body instanceof ArrayBuffer
    || ArrayBuffer.isView(body)
    || (typeof Blob !== 'undefined' && body instanceof Blob)
    || (typeof FormData !== 'undefined' && body instanceof FormData)
    || (typeof URLSearchParams !== 'undefined' && body instanceof URLSearchParams)
    || (typeof ReadableStream !== 'undefined' && body instanceof ReadableStream)
}

export interface DownloadRequest {
  path: string
  method?: string
  body?: unknown
  headers?: HeadersInit
  fallbackFileName: string
}

/** What a download needs from the page: sending, and saving a blob under a name. */
export interface DownloadDeps {
  fetch: typeof fetch
  save: (blob: Blob, fileName: string) => void
}

export function saveBlobThroughLink(blob: Blob, fileName: string): void {
  const url = URL.createObjectURL(blob)
  try {
    const link = document.createElement('a')
    link.href = url
    link.download = fileName
    link.rel = 'noopener'
    link.style.display = 'none'
    document.body.appendChild(link)
    link.click()
    link.remove()
  }
  finally {
    URL.revokeObjectURL(url)
  }
}

/**
 * Fetches a file with the key and saves it. The request goes to the API base itself: in the desktop window the
 * page's own origin is the asset store, which serves no `/api`, so the same-origin form is used only when the
 * base resolves to the page's origin anyway.
 */
export async function downloadFile(
  context: RuntimeContext,
  getKey: KeyReader,
  request: DownloadRequest,
  deps: DownloadDeps = { fetch: (...args) => fetch(...args), save: saveBlobThroughLink },
): Promise<string> {
  const joined = joinApiUrl(context.apiBase, request.path, context.pageUrl)
  const url = new URL(joined).origin === new URL(context.pageUrl).origin ? sameOriginForm(joined) : joined
  const headers = authHeaders(getKey, request.headers)
  let body: BodyInit | undefined
  if (request.body !== undefined && request.body !== null) {
    if (isPassThroughBody(request.body)) {
      body = request.body
    }
    else {
      body = JSON.stringify(request.body)
      if (!headers.has('Content-Type')) headers.set('Content-Type', 'application/json')
    }
  }
  const response = await deps.fetch(url, {
    method: normalizeMethod(request.method) ?? 'GET',
    headers,
    body,
    credentials: 'include',
  })
  if (!response.ok) throw new RawRequestError(response.status, undefined, `Request failed with status ${response.status}`)
  const fileName = fileNameFromDisposition(response.headers.get('content-disposition'), request.fallbackFileName)
  deps.save(await response.blob(), fileName)
  return fileName
}
