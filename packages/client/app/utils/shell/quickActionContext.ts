// Context that the quick-action links carry from the current page (studio, job, résumé) to pages that accept it.
import { normalizeNavPath } from './navigation'
import { QUERY_KEYS, ROUTE_PATHS } from './routePaths'

export type QueryValue = string | null | undefined | ReadonlyArray<string | null | undefined>
export type RouteQuery = Readonly<Record<string, QueryValue>>

export interface PageContext {
  studio?: string
  job?: string
  resumeId?: string
}

type ContextKey = keyof PageContext

/** What each target accepts, by path. */
const ACCEPTED_CONTEXT: Readonly<Record<string, readonly ContextKey[]>> = {
  [ROUTE_PATHS.aiChat]: ['studio', 'job', 'resumeId'],
  [ROUTE_PATHS.interview]: ['studio', 'job'],
  [ROUTE_PATHS.studios]: ['studio'],
  [ROUTE_PATHS.coverLetter]: ['studio', 'job'],
}

const QUERY_NAME: Readonly<Record<ContextKey, string>> = {
  studio: QUERY_KEYS.studioId,
  job: QUERY_KEYS.jobId,
  resumeId: QUERY_KEYS.resumeId,
}

/** A list-valued parameter counts by its first value; blanks count as absent. */
export function firstQueryValue(value: QueryValue): string | undefined {
  const first = Array.isArray(value) ? value[0] : value
  if (typeof first !== 'string') return undefined
  const trimmed = first.trim()
  return trimmed === '' ? undefined : trimmed
}

function pathParam(path: string, base: string, excluded: readonly string[] = []): string | undefined {
  const segments = normalizeNavPath(path).split('/').filter(Boolean)
  const baseSegments = base.split('/').filter(Boolean)
  if (segments.length !== baseSegments.length + 1) return undefined
  if (!baseSegments.every((segment, index) => segments[index] === segment)) return undefined
  const last = segments[segments.length - 1]!
  if (excluded.includes(last)) return undefined
  try {
    return decodeURIComponent(last).trim() || undefined
  }
  catch {
    return last
  }
}

export function readPageContext(path: string, query: RouteQuery): PageContext {
  const context: PageContext = {}
  const studio = pathParam(path, ROUTE_PATHS.studios, ['analytics']) ?? firstQueryValue(query[QUERY_KEYS.studioId])
  const job = pathParam(path, ROUTE_PATHS.jobs) ?? firstQueryValue(query[QUERY_KEYS.jobId])
  const resumeId = firstQueryValue(query[QUERY_KEYS.resumeId])
  if (studio) context.studio = studio
  if (job) context.job = job
  if (resumeId) context.resumeId = resumeId
  return context
}

export interface ContextLink {
  path: string
  query: Record<string, string>
}

/** The link to a target with the context it accepts; none is carried when the target is the current page. */
export function contextLink(target: string, currentPath: string, context: PageContext): ContextLink {
  const query: Record<string, string> = {}
  if (normalizeNavPath(target) !== normalizeNavPath(currentPath)) {
    for (const key of ACCEPTED_CONTEXT[normalizeNavPath(target)] ?? []) {
      const value = context[key]
      if (value) query[QUERY_NAME[key]] = value
    }
  }
  return { path: target, query }
}
