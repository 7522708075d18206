// Routes are addressed one way: through the API client's path builder (`api.jobs.saved.get()`, with `pathSegment`
// for an id). The builders below are the exception, for files the page fetches itself with the key and hands on as
// `blob:` URLs (exports, run screenshots, portfolio pictures): they return the path for `rawRequest`/`downloadFile`.

const API_PREFIX = '/api'

/** Trims an identifier and percent-encodes it for use as one path segment. */
export function pathSegment(id: string | number): string {
  return encodeURIComponent(String(id).trim())
}

export const resumeExportPath = (id: string) => `${API_PREFIX}/resumes/${pathSegment(id)}/export`
export const coverLetterExportPath = (id: string) => `${API_PREFIX}/cover-letters/${pathSegment(id)}/export`
export const portfolioExportPath = () => `${API_PREFIX}/portfolio/export`
// Image files go up as their raw bytes, which the API client would send as JSON.
export const portfolioMediaPath = () => `${API_PREFIX}/portfolio/media`
/** A project's picture as a WebP rendition of the given width. */
export const portfolioProjectImagePath = (projectId: string, width: number) =>
  `${API_PREFIX}/portfolio/projects/${pathSegment(projectId)}/image?w=${width}`

// Only a path the stack handed out for an upload (`/api/portfolio/media/<id>`) is fetched as a media preview.
const MEDIA_PATH = /^\/api\/portfolio\/media\/([A-Za-z0-9-]+)$/

/** The rendition path of an uploaded or imported image, or nothing for any other value. */
export function portfolioMediaImagePath(mediaUrl: string, width: number): string | undefined {
  const match = MEDIA_PATH.exec(mediaUrl.trim())
  return match ? `${API_PREFIX}/portfolio/media/${match[1]}?w=${width}` : undefined
}
// Dot segments (also percent-encoded ones, which URL parsers resolve too) would climb out of the run's folder.
const DOT_SEGMENT = /^(?:\.|%2e){1,2}$/i

/**
 * The file name is appended as the stack hands it out (already URL-ready), except that it cannot leave the run's
 * screenshot folder or turn into a query: dot segments are dropped and `?` and `#` are escaped.
 */
export function automationScreenshotPath(runId: string, file: string): string {
  const safeFile = file
    .split('/')
    .filter(segment => segment !== '' && !DOT_SEGMENT.test(segment))
    .join('/')
    .replace(/\?/g, '%3F')
    .replace(/#/g, '%23')
  return `${API_PREFIX}/automation/screenshots/${pathSegment(runId)}/${safeFile}`
}
