import { describe, expect, it } from 'vitest'
import { normalizeSearchResults, normalizeSuggestions, resultAreaView, searchResultRoute } from '~/utils/shell/workspaceSearch'

describe('search results', () => {
  it('keeps known types in order, reduced to the shown fields with defaults', () => {
    const body = {
      results: [
        { type: 'jobs', id: 'j1', title: 'Gameplay Engineer', subtitle: 'Riot', snippet: 'C++', relevance: 0.9, extra: true },
        { type: 'unknown', id: 'x', title: 'dropped' },
        'not a record',
        { type: 'studios', id: 7, relevance: 'high' },
        { type: 'automation-runs', id: 'r1', relevance: Number.NaN },
      ],
    }
    expect(normalizeSearchResults(body)).toEqual([
      { type: 'jobs', id: 'j1', title: 'Gameplay Engineer', subtitle: 'Riot', snippet: 'C++', relevance: 0.9 },
      { type: 'studios', id: '7', title: '', subtitle: '', snippet: '', relevance: 0 },
      { type: 'automation-runs', id: 'r1', title: '', subtitle: '', snippet: '', relevance: 0 },
    ])
  })

  it.each([[null], [[]], [{ results: 'x' }], ['text']])('reads %j as no results', (body) => {
    expect(normalizeSearchResults(body)).toEqual([])
  })

  it('reads suggestions with missing texts as empty', () => {
    expect(normalizeSuggestions([{ text: 'unity', type: 'skills' }, { type: 'jobs' }, 3])).toEqual([
      { text: 'unity', type: 'skills' },
      { text: '', type: 'jobs' },
    ])
    expect(normalizeSuggestions({ suggestions: [{ text: 'a' }] })).toEqual([{ text: 'a', type: '' }])
  })
})

describe('result routes', () => {
  it.each([
    ['jobs', 'j 1', '/jobs/j%201'],
    ['studios', 's1', '/studios/s1'],
    ['resumes', 'r1', '/resume?id=r1'],
    ['skills', 'k1', '/skills'],
    ['cover-letters', 'c1', '/cover-letter/c1'],
    ['portfolio-projects', 'p1', '/portfolio?id=p1'],
    ['interview-sessions', 'i1', '/interview/session?session=i1'],
    ['automation-runs', 'a1', '/automation/runs/a1'],
  ] as const)('%s %s → %s', (type, id, expected) => {
    expect(searchResultRoute({ type, id })).toBe(expected)
  })
})

describe('result area', () => {
  const base = { query: '', results: [], suggestions: [], loading: 0, suggesting: false }

  it.each([
    ['suggestions without results', { query: 'un', suggestions: [{}] }, 'suggestions'],
    ['suggestions beside results', { query: 'un', suggestions: [{}], results: [{}] }, 'results'],
    ['loading suggestions', { query: 'un', suggesting: true }, 'suggesting'],
    ['an empty query', {}, 'start-typing'],
    ['one character', { query: 'a' }, 'start-typing'],
    ['blanks around one character', { query: '  a ' }, 'start-typing'],
    ['nothing found', { query: 'zz' }, 'no-results'],
    ['a search in flight', { query: 'zz', loading: 1 }, 'results'],
    ['results', { query: 'zz', results: [{}] }, 'results'],
  ])('%s → %s', (_name, state, expected) => {
    expect(resultAreaView({ ...base, ...state })).toBe(expected)
  })
})
