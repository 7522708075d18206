// What the studio directory decides: the local filters, the growing grid, the figures above it and the preview
// dialog that lives in the route query.
import type { Studio } from '../../records/studios/studioRecord'

/** Cards shown at first and added by each "Load more studios". */
export const STUDIO_GRID_STEP = 12
/** The search text applies this long after the last keystroke. */
export const STUDIO_SEARCH_DEBOUNCE_MS = 180

export interface StudioFilters {
  /** Empty for every type. */
  type: string
  /** Empty for every size. */
  size: string
  remoteWork: boolean
}

export const emptyStudioFilters = (): StudioFilters => ({ type: '', size: '', remoteWork: false })

export function studioSearchText(studio: Studio): string {
  return [studio.name, studio.description ?? '', studio.location].join(' ').toLowerCase()
}

/** The studios passing the search text and every set filter, in the loaded order. */
export function filterStudios(studios: readonly Studio[], query: string, filters: StudioFilters): Studio[] {
  const needle = query.trim().toLowerCase()
  return studios.filter(studio =>
    (needle === '' || studioSearchText(studio).includes(needle))
    && (filters.type === '' || studio.type === filters.type)
    && (filters.size === '' || studio.size === filters.size)
    && (!filters.remoteWork || studio.remoteWork === true))
}

/** The distinct non-blank values of one field, in the reader's alphabetical order. */
export function distinctStudioValues(studios: readonly Studio[], field: 'type' | 'size', locale?: string): string[] {
  const values = new Set(studios.map(studio => studio[field]).filter(value => value.trim() !== ''))
  return [...values].sort((a, b) => a.localeCompare(b, locale))
}

/**
 * The number of cards to show after the filtered list or the criteria changed: a new search or filter starts at one
 * step; a shorter list pulls the count down to its length. A list that grows again (a reload) shows at least one step,
 * so a count pulled down to nothing never hides a whole list.
 */
export function visibleCountAfterChange(count: number, filteredCount: number, criteriaChanged: boolean): number {
  if (criteriaChanged) return STUDIO_GRID_STEP
  return Math.max(Math.min(count, filteredCount), Math.min(STUDIO_GRID_STEP, filteredCount))
}

export const visibleCountAfterLoadMore = (count: number, filteredCount: number): number =>
  Math.min(count + STUDIO_GRID_STEP, filteredCount)

export interface StudioDirectoryStats { total: number, filtered: number, remote: number }

export function studioDirectoryStats(studios: readonly Studio[], filtered: readonly Studio[]): StudioDirectoryStats {
  return { total: studios.length, filtered: filtered.length, remote: studios.filter(studio => studio.remoteWork === true).length }
}

export type StudioDirectoryState = 'error' | 'loading' | 'empty' | 'ready'

/** First match wins: the page error, the first load, an empty directory, the directory. */
export function studioDirectoryState(pageError: string, pending: boolean, loading: boolean, studioCount: number): StudioDirectoryState {
  if (pageError !== '') return 'error'
  if ((pending || loading) && studioCount === 0) return 'loading'
  if (studioCount === 0) return 'empty'
  return 'ready'
}

/** The first character of the trimmed name, upper-cased; "?" for an empty name. */
export function studioInitial(name: string): string {
  const first = [...name.trim()][0]
  return first === undefined ? '?' : first.toUpperCase()
}

/** The `studio` member of a route query: a text, or the first text of a list; empty when absent or blank. */
export function previewIdFromQuery(value: unknown): string {
  const first = Array.isArray(value) ? value[0] : value
  return typeof first === 'string' ? first.trim() : ''
}

type RouteQuery = Record<string, unknown>

/** The query with the preview's key set to the id, every other member kept. */
export function queryWithPreview<Q extends RouteQuery>(query: Q, key: string, id: string): Q {
  return { ...query, [key]: id }
}

/** The query without the preview's key, every other member kept. */
export function queryWithoutPreview<Q extends RouteQuery>(query: Q, key: string): Q {
  const { [key]: _removed, ...rest } = query
  return rest as Q
}

export const findStudio = (studios: readonly Studio[], id: string): Studio | undefined =>
  id === '' ? undefined : studios.find(studio => studio.id === id)

/** The interview hub, prepared with the studio as its context. */
export const studioInterviewLink = (interviewPath: string, queryKey: string, id: string) =>
  ({ path: interviewPath, query: { [queryKey]: id } })
