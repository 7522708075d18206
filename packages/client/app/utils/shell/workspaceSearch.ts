// The workspace search's pure rules: which results are kept, where each leads, what the result area shows.
import { ROUTE_PATHS, automationRunDetail, coverLetterDetail, interviewSession, jobDetail, resumeEditor, studioDetail } from './routePaths'

export const MIN_QUERY_LENGTH = 2
export const AUTOCOMPLETE_DELAY_MS = 180

export const SEARCH_RESULT_TYPES = [
  'jobs', 'studios', 'resumes', 'skills', 'cover-letters', 'portfolio-projects', 'interview-sessions', 'automation-runs',
] as const
export type SearchResultType = typeof SEARCH_RESULT_TYPES[number]

export interface SearchResult {
  type: SearchResultType
  id: string
  title: string
  subtitle: string
  snippet: string
  relevance: number
}

export interface SearchSuggestion {
  text: string
  type: string
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)
const textOf = (value: unknown): string => (typeof value === 'string' ? value : '')
const isResultType = (value: unknown): value is SearchResultType =>
  typeof value === 'string' && (SEARCH_RESULT_TYPES as readonly string[]).includes(value)

/** The records of the response's `results` of a known type, reduced to the fields the dialog shows. */
export function normalizeSearchResults(body: unknown): SearchResult[] {
  const list = isRecord(body) && Array.isArray(body.results) ? body.results : []
  return list.filter(isRecord).filter(entry => isResultType(entry.type)).map(entry => ({
    type: entry.type as SearchResultType,
    id: typeof entry.id === 'number' ? String(entry.id) : textOf(entry.id),
    title: textOf(entry.title),
    subtitle: textOf(entry.subtitle),
    snippet: textOf(entry.snippet),
    relevance: typeof entry.relevance === 'number' && Number.isFinite(entry.relevance) ? entry.relevance : 0,
  }))
}

/** Autocomplete answers with a list of `text`/`type` records (a record holding `suggestions` is read too). */
export function normalizeSuggestions(body: unknown): SearchSuggestion[] {
  const list = Array.isArray(body) ? body : isRecord(body) && Array.isArray(body.suggestions) ? body.suggestions : []
  return list.filter(isRecord).map(entry => ({ text: textOf(entry.text), type: textOf(entry.type) }))
}

export function searchResultRoute(result: Pick<SearchResult, 'type' | 'id'>): string {
  switch (result.type) {
    case 'jobs': return jobDetail(result.id)
    case 'studios': return studioDetail(result.id)
    case 'resumes': return resumeEditor(result.id)
    case 'skills': return ROUTE_PATHS.skills
    case 'cover-letters': return coverLetterDetail(result.id)
    case 'portfolio-projects': return `${ROUTE_PATHS.portfolio}?id=${encodeURIComponent(result.id.trim())}`
    case 'interview-sessions': return interviewSession(result.id)
    case 'automation-runs': return automationRunDetail(result.id)
  }
}

export type ResultAreaView = 'suggestions' | 'suggesting' | 'start-typing' | 'no-results' | 'results'

export function resultAreaView(state: {
  query: string
  results: readonly unknown[]
  suggestions: readonly unknown[]
  loading: number
  suggesting: boolean
}): ResultAreaView {
  if (state.suggestions.length > 0 && state.results.length === 0) return 'suggestions'
  if (state.suggesting) return 'suggesting'
  if (state.query.trim().length < MIN_QUERY_LENGTH) return 'start-typing'
  if (state.loading === 0 && state.results.length === 0 && state.suggestions.length === 0) return 'no-results'
  return 'results'
}

/** The two stack calls the dialog makes; the layout binds them to the API client. */
export interface WorkspaceSearchApi {
  search: (q: string) => Promise<{ data: unknown, error: unknown }>
  autocomplete: (prefix: string) => Promise<{ data: unknown, error: unknown }>
}
