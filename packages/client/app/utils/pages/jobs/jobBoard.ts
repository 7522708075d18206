// The job board's rules apart from its template: the local filters over the loaded catalogue, the active-filter
// count, whether a search counts for the reward, paging by twelve and the summary figures.
import { FILTER_ALL } from '../../records/jobs/jobMarket'
import type { Job } from '../../records/jobs/jobRecord'

export interface JobBoardFilters {
  location: string
  remote: boolean
  experienceLevel: string
  studioType: string
  platform: string
  genre: string
}

export const JOB_PAGE_SIZE = 12

export const emptyJobBoardFilters = (): JobBoardFilters => ({
  location: '', remote: false, experienceLevel: FILTER_ALL, studioType: FILTER_ALL, platform: FILTER_ALL, genre: FILTER_ALL,
})

const SELECTS = ['experienceLevel', 'studioType', 'platform', 'genre'] as const

const contains = (text: string | undefined, part: string) => (text ?? '').toLowerCase().includes(part)

/** The jobs that pass the search text and every filter, in the catalogue's order. Texts are used as typed. */
export function filterJobs(jobs: readonly Job[], searchText: string, filters: JobBoardFilters): Job[] {
  const search = searchText.toLowerCase()
  const location = filters.location.toLowerCase()
  return jobs.filter(job =>
    (search === '' || contains(job.title, search) || contains(job.company, search) || contains(job.description, search))
    && (location === '' || contains(job.location, location))
    && (!filters.remote || job.remote)
    && (filters.experienceLevel === FILTER_ALL || job.experienceLevel === filters.experienceLevel)
    && (filters.studioType === FILTER_ALL || job.studioType === filters.studioType)
    && (filters.platform === FILTER_ALL || (job.platforms as string[]).includes(filters.platform))
    && (filters.genre === FILTER_ALL || (job.gameGenres as string[]).includes(filters.genre)))
}

/** The filters in use; the search text is not one of them. */
export function activeFilterCount(filters: JobBoardFilters): number {
  return (filters.location.trim() !== '' ? 1 : 0) + (filters.remote ? 1 : 0)
    + SELECTS.filter(name => filters[name] !== FILTER_ALL).length
}

/** Whether a search asks for anything: blank texts (two spaces, say) do not. */
export function hasSearchCriteria(searchText: string, filters: JobBoardFilters): boolean {
  return searchText.trim() !== '' || filters.location.trim() !== '' || filters.remote
    || SELECTS.some(name => filters[name] !== FILTER_ALL)
}

export const jobPageCount = (matches: number) => Math.ceil(Math.max(0, matches) / JOB_PAGE_SIZE)

/** The page to show once the page count has changed: page 1 for no pages, the last page when beyond it. */
export function clampJobPage(page: number, pageCount: number): number {
  if (pageCount <= 0) return 1
  return Math.min(Math.max(1, page), pageCount)
}

/**
 * The page after the matches changed: a new search text or filter starts again at page 1; otherwise (the catalogue
 * was reloaded) the page is kept within the new page count.
 */
export function pageAfterChange(page: number, pageCount: number, criteriaChanged: boolean): number {
  return criteriaChanged ? 1 : clampJobPage(page, pageCount)
}

export function jobsOnPage<T>(items: readonly T[], page: number): T[] {
  const start = (page - 1) * JOB_PAGE_SIZE
  return items.slice(start, start + JOB_PAGE_SIZE)
}

/** "Showing {start}-{end} of {total} jobs": start 0 when nothing matches. */
export function jobPageSummary(page: number, total: number): { start: number, end: number, total: number } {
  if (total <= 0) return { start: 0, end: 0, total: 0 }
  return { start: (page - 1) * JOB_PAGE_SIZE + 1, end: Math.min(page * JOB_PAGE_SIZE, total), total }
}

/** The posted-date order of cards is the stack's; the strip shows this many recommendations. */
export const RECOMMENDATION_STRIP_SIZE = 4

/** The entrance-animation slot of a card. */
export const cardStaggerIndex = (index: number) => Math.min(index, 11)

export type MatchScoreTone = 'success' | 'warning' | 'error'

/** Colour band of a match score: 80 and above success, 60 up to 80 warning, below error; no number is a warning. */
export function matchScoreTone(score: number): MatchScoreTone {
  if (!Number.isFinite(score)) return 'warning'
  if (score >= 80) return 'success'
  return score >= 60 ? 'warning' : 'error'
}

export type JobListState = 'loading' | 'error' | 'empty' | 'cards'

/** What the list area shows, first match wins: the store busy or the loader not done, its failure, no card, cards. */
export function jobListState(storeLoading: boolean, status: string, cardsOnPage: number): JobListState {
  if (storeLoading || (status !== 'success' && status !== 'error')) return 'loading'
  if (status === 'error') return 'error'
  return cardsOnPage === 0 ? 'empty' : 'cards'
}
