// The list page's rules: search over company, position and text, the template filter, the order by creation time,
// the card preview and the hero's stats.
import type { CoverLetter, CoverLetterTemplate } from '../../records/coverLetters/coverLetterRecord'
import { contentToText } from './letterContent'

export const COVER_LETTER_PAGE_SIZE = 6
export const CARD_PREVIEW_LENGTH = 150

export type TemplateFilter = CoverLetterTemplate | 'all'
export type LetterSortOrder = 'newest' | 'oldest'

export interface LetterFilters {
  search: string
  template: TemplateFilter
  sort: LetterSortOrder
}

export const defaultLetterFilters = (): LetterFilters => ({ search: '', template: 'all', sort: 'newest' })

export const hasActiveFilters = (filters: Readonly<LetterFilters>): boolean =>
  filters.search.trim() !== '' || filters.template !== 'all' || filters.sort !== 'newest'

function matchesSearch(letter: CoverLetter, needle: string): boolean {
  if (needle === '') return true
  return [letter.company, letter.position, contentToText(letter.content)].some(text => text.toLowerCase().includes(needle))
}

/** The letters passing the search and the template filter, in their stored order. */
export function filterLetters(letters: readonly CoverLetter[], filters: Readonly<LetterFilters>): CoverLetter[] {
  const needle = filters.search.trim().toLowerCase()
  return letters.filter(letter => (filters.template === 'all' || letter.template === filters.template) && matchesSearch(letter, needle))
}

/** A missing or unreadable creation time counts as time zero. */
function createdTime(letter: CoverLetter): number {
  const time = letter.createdAt ? Date.parse(letter.createdAt) : Number.NaN
  return Number.isFinite(time) ? time : 0
}

export function sortLetters(letters: readonly CoverLetter[], order: LetterSortOrder): CoverLetter[] {
  const direction = order === 'oldest' ? 1 : -1
  return [...letters].sort((a, b) => direction * (createdTime(a) - createdTime(b)))
}

/** What the list shows as cards: filtered, sorted, and only letters with an id (a card links to its page). */
export function visibleLetters(letters: readonly CoverLetter[], filters: Readonly<LetterFilters>): CoverLetter[] {
  return sortLetters(filterLetters(letters, filters), filters.sort).filter(letter => (letter.id ?? '').trim() !== '')
}

/** At most 150 characters of the letter's text, cut ones ending in "…"; empty text gives nothing. */
export function cardPreview(letter: CoverLetter): string | undefined {
  const text = contentToText(letter.content)
  if (text === '') return undefined
  return text.length > CARD_PREVIEW_LENGTH ? `${text.slice(0, CARD_PREVIEW_LENGTH)}…` : text
}

export interface LetterStats {
  total: number
  filtered: number
  templateTypes: number
}

export function letterStats(letters: readonly CoverLetter[], filters: Readonly<LetterFilters>): LetterStats {
  return {
    total: letters.length,
    filtered: filterLetters(letters, filters).length,
    templateTypes: new Set(letters.map(letter => letter.template)).size,
  }
}
