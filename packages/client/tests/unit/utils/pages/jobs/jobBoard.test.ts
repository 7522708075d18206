import { describe, expect, it } from 'vitest'
import {
  activeFilterCount, cardStaggerIndex, jobListState, matchScoreTone, pageAfterChange, clampJobPage, emptyJobBoardFilters, filterJobs, hasSearchCriteria, jobPageCount,
  jobPageSummary, jobsOnPage, type JobBoardFilters,
} from '~/utils/pages/jobs/jobBoard'
import { normalizeJobs } from '~/utils/records/jobs/jobRecord'

const jobs = normalizeJobs([
  { id: 'a', title: 'Senior Gameplay Engineer', company: 'Northwind', location: 'Austin, TX', remote: true, experienceLevel: 'senior', studioType: 'AAA', platforms: ['PC', 'Xbox'], gameGenres: ['Shooter'] },
  { id: 'b', title: 'UI Artist', company: 'Blue Harbor', location: 'Remote - Europe', remote: true, experienceLevel: 'mid', studioType: 'Indie', platforms: ['Switch'], gameGenres: ['Puzzle'], description: 'Work with  Unity on cozy games' },
  { id: 'c', title: 'Producer', company: 'Gameworks', location: 'Montréal', remote: false, studioType: 'Mobile', platforms: ['Mobile'] },
])
const filters = (changes: Partial<JobBoardFilters> = {}) => ({ ...emptyJobBoardFilters(), ...changes })

describe('job board filters', () => {
  it.each<[string, string, Partial<JobBoardFilters>, string[]]>([
    ['nothing', '', {}, ['a', 'b', 'c']],
    ['the title, in any case', 'gameplay', {}, ['a']],
    ['the company', 'GAMEWORKS', {}, ['c']],
    ['the description, with its spaces as typed', 'with  unity', {}, ['b']],
    ['a text of two spaces as a substring', '  ', {}, ['b']],
    ['the location', '', { location: 'remote' }, ['b']],
    ['remote only', '', { remote: true }, ['a', 'b']],
    ['an exact level', '', { experienceLevel: 'senior' }, ['a']],
    ['a studio type', '', { studioType: 'Mobile' }, ['c']],
    ['a platform in the list', '', { platform: 'Xbox' }, ['a']],
    ['a genre in the list', '', { genre: 'Puzzle' }, ['b']],
    ['remote and a platform together', '', { remote: true, platform: 'Switch' }, ['b']],
    ['a job without the field', '', { experienceLevel: 'mid', studioType: 'Indie', genre: 'Shooter' }, []],
  ])('narrows by %s', (_name, search, changes, ids) => {
    expect(filterJobs(jobs, search, filters(changes)).map(job => job.id)).toEqual(ids)
  })

  it.each<[Partial<JobBoardFilters>, number]>([
    [{}, 0],
    [{ location: '   ' }, 0],
    [{ location: 'Austin', remote: true }, 2],
    [{ experienceLevel: 'mid', studioType: 'AAA', platform: 'PC', genre: 'RPG' }, 4],
  ])('counts %o as %i active', (changes, count) => {
    expect(activeFilterCount(filters(changes))).toBe(count)
  })

  it.each<[string, Partial<JobBoardFilters>, boolean]>([
    ['', {}, false],
    ['  ', {}, false],
    ['', { location: '  ' }, false],
    [' art ', {}, true],
    ['', { remote: true }, true],
    ['', { genre: 'RPG' }, true],
  ])('search %j with %o is a criterion: %s', (search, changes, expected) => {
    expect(hasSearchCriteria(search, filters(changes))).toBe(expected)
  })
})

describe('job board pages', () => {
  it.each([
    // page, page count → page shown
    [3, 2, 2], // 25 matches on page 3 narrowed to 13: beyond the count, so the last page
    [3, 0, 1],
    [2, 5, 2],
    [0, 5, 1],
  ])('page %i with %i pages shows page %i', (page, count, expected) => {
    expect(clampJobPage(page, count)).toBe(expected)
  })

  it.each([
    // page, page count, criteria changed → page shown
    [3, 2, true, 1], // 25 matches on page 3 narrowed by a filter to 13
    [3, 2, false, 2], // a reload that shrank the catalogue
    [2, 0, false, 1],
    [2, 3, false, 2],
  ])('after a change, page %i of %i (criteria changed: %s) becomes %i', (page, count, changed, expected) => {
    expect(pageAfterChange(page, count, changed)).toBe(expected)
  })

  it.each([[0, 0], [12, 1], [13, 2], [25, 3]])('%i matches make %i pages', (matches, pages) => {
    expect(jobPageCount(matches)).toBe(pages)
  })

  it.each([
    [1, 0, { start: 0, end: 0, total: 0 }],
    [1, 25, { start: 1, end: 12, total: 25 }],
    [3, 25, { start: 25, end: 25, total: 25 }],
  ])('summary of page %i of %i matches', (page, total, expected) => {
    expect(jobPageSummary(page, total)).toEqual(expected)
  })

  it('slices twelve per page and staggers cards up to the twelfth slot', () => {
    const items = Array.from({ length: 25 }, (_, index) => index)
    expect(jobsOnPage(items, 3)).toEqual([24])
    expect(jobsOnPage(items, 2)).toHaveLength(12)
    expect([0, 11, 12, 40].map(cardStaggerIndex)).toEqual([0, 11, 11, 11])
  })
})

describe('what the board shows', () => {
  it.each([
    [true, 'success', 5, 'loading'],
    [false, 'pending', 0, 'loading'],
    [false, 'idle', 0, 'loading'],
    [false, 'error', 0, 'error'],
    [false, 'success', 0, 'empty'],
    [false, 'success', 3, 'cards'],
  ])('store busy %s, loader %s, %i cards: %s', (busy, status, cards, state) => {
    expect(jobListState(busy, status, cards)).toBe(state)
  })

  it.each([[100, 'success'], [80, 'success'], [79.9, 'warning'], [60, 'warning'], [59, 'error'], [0, 'error'], [Number.NaN, 'warning']])(
    'a match score of %d is in the %s band', (score, tone) => {
      expect(matchScoreTone(score)).toBe(tone)
    })
})
