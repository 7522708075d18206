// URL rules shared by the API client, the raw request helpers and the WebSocket channels.

const ABSOLUTE_HTTP = /^https?:\/\//i

function currentPageUrl(): string {
  return typeof window !== 'undefined' && window.location ? window.location.href : 'http://localhost/'
}

/** An http(s) base is kept as written; anything else is resolved against the page. One trailing `/` goes. */
export function resolveBase(base: string | null | undefined, pageUrl: string = currentPageUrl()): string {
  const raw = typeof base === 'string' && base.trim() !== '' ? base.trim() : '/'
  const resolved = ABSOLUTE_HTTP.test(raw) ? raw : new URL(raw, pageUrl).toString()
  return resolved.endsWith('/') ? resolved.slice(0, -1) : resolved
}

/** The resolved base without a final `/api` path, so the `/api/...` endpoint paths are never doubled. */
export function apiOrigin(base: string | null | undefined, pageUrl?: string): string {
  const resolved = resolveBase(base, pageUrl)
  let url: URL
  try {
    url = new URL(resolved)
  }
  catch {
    return resolved
  }
  let path = url.pathname.replace(/\/+$/, '')
  if (path === '/api') path = ''
  else if (path.endsWith('/api')) path = path.slice(0, -'/api'.length)
  // Custom schemes (the desktop asset origin) have an opaque `origin`; rebuild it from its parts.
  const origin = url.origin !== 'null' ? url.origin : `${url.protocol}//${url.host}`
  return `${origin}${path}`
}

/** Resolved base plus path; a base already ending in `/api` absorbs the path's own `/api` prefix. */
export function joinApiUrl(base: string | null | undefined, path: string, pageUrl?: string): string {
  const resolved = resolveBase(base, pageUrl)
  let suffix = path.startsWith('/') ? path : `/${path}`
  let basePath = ''
  try {
    basePath = new URL(resolved).pathname.replace(/\/+$/, '')
  }
  catch {
    basePath = ''
  }
  if ((basePath === '/api' || basePath.endsWith('/api')) && suffix.startsWith('/api/')) suffix = suffix.slice(4)
  return `${resolved}${suffix}`
}

/** For a URL under `/api`, only its path and query; other URLs and unparseable text unchanged. */
export function sameOriginForm(url: string): string {
  let parsed: URL
  try {
    parsed = new URL(url)
  }
  catch {
    return url
  }
  if (parsed.pathname === '/api' || parsed.pathname.startsWith('/api/')) return `${parsed.pathname}${parsed.search}`
  return url
}
