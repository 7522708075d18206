import { describe, expect, it } from 'vitest'
import { studioTypeLabel } from '~/utils/records/jobs/jobMarket'
import { studioSizeLabel } from '~/utils/records/studios/studioLabels'
import { normalizeStudio, readStudioAnalytics, readStudioList } from '~/utils/records/studios/studioRecord'
import { englishMessages } from '../../../components/support/i18n'

const messages = englishMessages()
const t = (key: string) => {
  const value = key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown> | undefined)?.[part], messages)
  if (typeof value !== 'string') throw new Error(`missing catalogue text ${key}`)
  return value
}

describe('studio record', () => {
  it('reads every field and leaves the stack-only members behind', () => {
    expect(normalizeStudio({
      id: 's1', name: 'Blue Harbor', logo: 'https://example.test/l.png', website: 'https://example.test', location: 'Oslo',
      size: '50-199', type: 'Indie', founded: 2011, description: 'Small team.', games: ['Tide', 3], technologies: ['Unity'],
      commonRoles: ['Designer'], benefits: 'none', culture: { values: ['Craft', null], workStyle: 'Hybrid', environment: '  ' },
      interviewStyle: 'Take-home', remoteWork: true, category: 'Indie', region: 'Europe', careersUrl: 'https://example.test/jobs',
      origin: 'seed', createdAt: '2026-01-01T00:00:00.000Z',
      enrichment: { summary: 'Hiring tools people.', hiringSignals: ['Tools'], provider: 'local', model: 'm' },
    })).toEqual({
      id: 's1', name: 'Blue Harbor', logo: 'https://example.test/l.png', website: 'https://example.test', location: 'Oslo',
      size: '50-199', type: 'Indie', founded: 2011, description: 'Small team.', games: ['Tide'], technologies: ['Unity'],
      commonRoles: ['Designer'], benefits: [], culture: { values: ['Craft'], workStyle: 'Hybrid' }, interviewStyle: 'Take-home',
      remoteWork: true, category: 'Indie', region: 'Europe',
      enrichment: { summary: 'Hiring tools people.', hiringSignals: ['Tools'], interviewFocusAreas: [], candidatePitchAngles: [], provider: 'local', model: 'm' },
    })
  })

  it.each([
    ['no id', { name: 'A' }],
    ['a blank id', { id: '  ', name: 'A' }],
    ['a numeric id', { id: 7, name: 'A' }],
    ['no name', { id: 's1' }],
    ['a blank name', { id: 's1', name: ' ' }],
    ['a list', [{ id: 's1', name: 'A' }]],
    ['null', null],
  ])('drops a record with %s', (_case, body) => {
    expect(normalizeStudio(body)).toBeUndefined()
  })

  it.each([
    ['absent', undefined, { values: [], workStyle: '' }],
    ['a list', ['Craft'], { values: [], workStyle: '' }],
    ['a text', 'Friendly', { values: [], workStyle: '' }],
    ['partial', { workStyle: 3, environment: 'Quiet' }, { values: [], workStyle: '', environment: 'Quiet' }],
  ])('reads a culture that is %s', (_case, culture, expected) => {
    expect(normalizeStudio({ id: 's1', name: 'A', culture })?.culture).toEqual(expected)
  })

  it('gives empty location, size and type, drops an unlisted category and a non-boolean remote policy', () => {
    const studio = normalizeStudio({ id: 's1', name: 'A', location: 5, category: 'Unknown', remoteWork: 'yes', founded: '1999' })!
    expect([studio.location, studio.size, studio.type]).toEqual(['', '', ''])
    expect(studio).not.toHaveProperty('category')
    expect(studio).not.toHaveProperty('remoteWork')
    expect(studio).not.toHaveProperty('founded')
  })

  it('keeps only the list entries that normalise, in order', () => {
    expect(readStudioList([{ id: 'b', name: 'B' }, { id: '', name: 'x' }, 'junk', { id: 'a', name: 'A' }]).map(s => s.id)).toEqual(['b', 'a'])
    expect(readStudioList({ studios: [] })).toEqual([])
  })
})

describe('studio analytics record', () => {
  it('keeps numeric counts, named technologies and defaults the rest to zero', () => {
    expect(readStudioAnalytics({
      totalStudios: 'many', byType: { Indie: 3, AAA: '2', constructor: 1 }, bySize: [4],
      topTechnologies: [{ name: 'Unity', count: 4 }, { name: '', count: 9 }, { name: 'C++' }, 'Godot', { count: 2 }],
    })).toEqual({
      totalStudios: 0, byType: { Indie: 3, constructor: 1 }, bySize: {}, remoteWorkStudios: 0,
      topTechnologies: [{ name: 'Unity', count: 4 }, { name: 'C++', count: 0 }],
    })
  })

  it.each([[null], [[]], ['figures'], [42]])('gives no analytics for %j', (body) => {
    expect(readStudioAnalytics(body)).toBeUndefined()
  })
})

describe('studio labels', () => {
  it.each([
    ['50-199', '50-199 employees'],
    ['200-999', '200-999 employees'],
    [' 500+ ', '500+ employees'],
    ['1000+', '1000+ employees'],
    ['N/A', 'Not available'],
    ['', 'Unknown size'],
    ['   ', 'Unknown size'],
    [undefined, 'Unknown size'],
    ['10-49', '10-49'],
    ['toString', 'toString'],
  ])('labels the size %j as %j', (value, expected) => {
    expect(studioSizeLabel(value, t)).toBe(expected)
  })

  it.each([
    ['Publisher', 'Publisher'],
    ['', 'Unknown type'],
    ['Co-op', 'Co-op'],
  ])('labels the type %j as %j', (value, expected) => {
    expect(studioTypeLabel(value, t)).toBe(expected)
  })
})
