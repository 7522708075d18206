import { describe, expect, it } from 'vitest'
import {
  cardPreview, defaultLetterFilters, filterLetters, hasActiveFilters, letterStats, visibleLetters, type LetterFilters,
} from '~/utils/pages/coverLetters/coverLetterList'
import type { CoverLetter } from '~/utils/records/coverLetters/coverLetterRecord'

const letter = (id: string | undefined, overrides: Partial<CoverLetter> = {}): CoverLetter => ({
  ...(id ? { id } : {}), company: 'Nimbus', position: 'Engineer', template: 'professional', content: {}, ...overrides,
})

const letters = [
  letter('a', { company: 'Aurora Games', createdAt: '2026-03-01T00:00:00.000Z', template: 'gaming' }),
  letter('b', { position: 'Tools Programmer', createdAt: '2026-05-01T00:00:00.000Z' }),
  letter('c', { content: { signature: 'Sam', body: 'I love shaders' } }),
  letter(undefined, { company: 'No Id Studio', createdAt: '2027-01-01T00:00:00.000Z' }),
]
const filters = (overrides: Partial<LetterFilters>): LetterFilters => ({ ...defaultLetterFilters(), ...overrides })
const ids = (list: CoverLetter[]) => list.map(item => item.id ?? '-')

describe('list filtering and order', () => {
  it.each([
    ['company, any case', { search: '  AURORA ' }, ['a']],
    ['position', { search: 'tools' }, ['b']],
    ['the letter text', { search: 'shaders' }, ['c']],
    ['template', { template: 'gaming' }, ['a']],
    ['nothing', { search: 'zzz' }, []],
  ] as const)('searches and filters by %s', (_name, applied, expected) => {
    expect(ids(filterLetters(letters, filters(applied)))).toEqual(expected)
  })

  it('orders by creation time with a missing time as zero, and shows only letters with an id', () => {
    expect(ids(visibleLetters(letters, filters({})))).toEqual(['b', 'a', 'c'])
    expect(ids(visibleLetters(letters, filters({ sort: 'oldest' })))).toEqual(['c', 'a', 'b'])
  })

  it('counts all letters, the filtered ones and distinct templates', () => {
    expect(letterStats(letters, filters({ search: 'aurora' }))).toEqual({ total: 4, filtered: 1, templateTypes: 2 })
  })

  it('knows when a filter differs from the default', () => {
    expect(hasActiveFilters(defaultLetterFilters())).toBe(false)
    expect(hasActiveFilters(filters({ search: '  ' }))).toBe(false)
    expect(hasActiveFilters(filters({ sort: 'oldest' }))).toBe(true)
  })
})

describe('card preview', () => {
  it.each([
    ['empty text', {}, undefined],
    ['150 characters, whole', { body: 'x'.repeat(150) }, 'x'.repeat(150)],
    ['151 characters, cut with an ellipsis', { body: 'y'.repeat(151) }, `${'y'.repeat(150)}…`],
  ])('%s', (_name, content, expected) => {
    expect(cardPreview(letter('p', { content }))).toBe(expected)
  })
})
