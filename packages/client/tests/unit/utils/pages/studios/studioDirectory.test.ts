import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref, watchEffect } from 'vue'
import { useDebouncedValue } from '~/composables/useDebouncedValue'
import {
  distinctStudioValues, emptyStudioFilters, filterStudios, findStudio, previewIdFromQuery, queryWithoutPreview,
  queryWithPreview, STUDIO_GRID_STEP, STUDIO_SEARCH_DEBOUNCE_MS, studioDirectoryState, studioDirectoryStats, studioInitial,
  visibleCountAfterChange, visibleCountAfterLoadMore,
} from '~/utils/pages/studios/studioDirectory'
import { normalizeStudio, type Studio } from '~/utils/records/studios/studioRecord'

const studio = (id: string, extra: Record<string, unknown> = {}) => normalizeStudio({ id, name: `Studio ${id}`, ...extra }) as Studio

const directory = [
  studio('a', { name: 'Northwind Games', description: 'Co-op SHOOTERS', location: 'Austin, TX', type: 'AAA', size: '1000+', remoteWork: true }),
  studio('b', { name: 'Blue Harbor', location: 'Oslo', type: 'Indie', size: '50-199' }),
  studio('c', { name: 'Pixel Yard', description: 'Mobile puzzles', location: 'Austin, TX', type: 'Mobile', size: '50-199', remoteWork: false }),
  studio('d', { name: 'Quiet Fox', type: 'Indie', size: '', remoteWork: true }),
]
const ids = (list: readonly Studio[]) => list.map(item => item.id)

describe('studio directory filters', () => {
  it.each([
    ['nothing set', '', {}, ['a', 'b', 'c', 'd']],
    ['a name, ignoring case and outer spaces', '  blue HARBOR ', {}, ['b']],
    ['a description word', 'shooters', {}, ['a']],
    ['a location', 'austin', {}, ['a', 'c']],
    ['text spanning name and description', 'games co-op', {}, ['a']],
    ['a type', '', { type: 'Indie' }, ['b', 'd']],
    ['a size', '', { size: '50-199' }, ['b', 'c']],
    ['remote only', '', { remoteWork: true }, ['a', 'd']],
    ['every criterion together', 'austin', { type: 'AAA', size: '1000+', remoteWork: true }, ['a']],
    ['a type nobody has', '', { type: 'Esports' }, []],
  ])('filters by %s, in the loaded order', (_case, query, filters, expected) => {
    expect(ids(filterStudios(directory, query, { ...emptyStudioFilters(), ...filters }))).toEqual(expected)
  })

  it('offers each distinct non-blank type and size once, alphabetically', () => {
    expect(distinctStudioValues(directory, 'type', 'en-US')).toEqual(['AAA', 'Indie', 'Mobile'])
    expect(distinctStudioValues(directory, 'size', 'en-US')).toEqual(['1000+', '50-199'])
  })

  it('counts the loaded, filtered and remote-friendly studios', () => {
    expect(studioDirectoryStats(directory, directory.slice(1, 2))).toEqual({ total: 4, filtered: 1, remote: 2 })
  })
})

describe('studio directory search debounce', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('applies the final text once, after the pause', async () => {
    const scope = effectScope()
    const typed = ref('')
    const settled = scope.run(() => useDebouncedValue(typed, '', STUDIO_SEARCH_DEBOUNCE_MS))!
    const seen: string[] = []
    scope.run(() => watchEffect(() => seen.push(settled.value)))
    typed.value = 'nor'
    await nextTick()
    vi.advanceTimersByTime(STUDIO_SEARCH_DEBOUNCE_MS - 1)
    typed.value = 'north'
    await nextTick()
    vi.advanceTimersByTime(STUDIO_SEARCH_DEBOUNCE_MS - 1)
    await nextTick()
    expect(settled.value).toBe('')
    vi.advanceTimersByTime(1)
    await nextTick()
    expect(seen).toEqual(['', 'north'])
    scope.stop()
  })

  it('drops a pending change when the page goes away', async () => {
    const scope = effectScope()
    const typed = ref('')
    const settled = scope.run(() => useDebouncedValue(typed, '', STUDIO_SEARCH_DEBOUNCE_MS))!
    typed.value = 'late'
    await nextTick()
    scope.stop()
    vi.advanceTimersByTime(STUDIO_SEARCH_DEBOUNCE_MS * 2)
    expect(settled.value).toBe('')
  })
})

describe('studio directory growing grid', () => {
  it('shows 12, then 24, then all 30 and no more', () => {
    const steps = [STUDIO_GRID_STEP]
    while (steps.at(-1)! < 30) steps.push(visibleCountAfterLoadMore(steps.at(-1)!, 30))
    expect(steps).toEqual([12, 24, 30])
  })

  it.each([
    ['a new search resets a grown grid', 24, 30, true, 12],
    ['a shorter list pulls the count down', 24, 7, false, 7],
    ['an emptied list pulls it to nothing', 12, 0, false, 0],
    ['a longer list keeps a grown grid', 24, 40, false, 24],
    // A reload after the list had emptied must show the first cards again, not an empty grid with "Load more".
    ['a list that grows again shows a step', 0, 30, false, 12],
    ['a list that grows again shows all of a short list', 3, 5, false, 5],
  ])('%s', (_case, count, filtered, changed, expected) => {
    expect(visibleCountAfterChange(count, filtered, changed)).toBe(expected)
  })
})

describe('studio directory display', () => {
  it.each([
    ['the page error first', 'Failed', true, true, 3, 'error'],
    ['a first load', '', true, false, 0, 'loading'],
    ['the store loading with nothing loaded', '', false, true, 0, 'loading'],
    ['a reload over a loaded list', '', true, true, 3, 'ready'],
    ['nothing loaded', '', false, false, 0, 'empty'],
    ['a loaded list', '', false, false, 2, 'ready'],
  ] as const)('shows %s', (_case, error, pending, loading, count, expected) => {
    expect(studioDirectoryState(error, pending, loading, count)).toBe(expected)
  })

  it.each([
    ['  blue harbor', 'B'],
    ['éclair', 'É'],
    ['   ', '?'],
    ['', '?'],
  ])('draws the avatar of %j as %j', (name, expected) => {
    expect(studioInitial(name)).toBe(expected)
  })
})

describe('studio preview in the route query', () => {
  it.each([
    ['s1', 's1'],
    [['s2', 's3'], 's2'],
    ['  ', ''],
    [undefined, ''],
    [[null], ''],
  ])('reads the preview id from %j', (value, expected) => {
    expect(previewIdFromQuery(value)).toBe(expected)
  })

  it('sets and removes the preview member, keeping every other member', () => {
    const query = { tab: 'all', studio: 'old' }
    expect(queryWithPreview(query, 'studio', 's9')).toEqual({ tab: 'all', studio: 's9' })
    expect(queryWithoutPreview(query, 'studio')).toEqual({ tab: 'all' })
    expect(query).toEqual({ tab: 'all', studio: 'old' })
  })

  it('finds only a loaded studio', () => {
    expect(findStudio(directory, 'c')?.name).toBe('Pixel Yard')
    expect(findStudio(directory, 'gone')).toBeUndefined()
    expect(findStudio(directory, '')).toBeUndefined()
  })
})
