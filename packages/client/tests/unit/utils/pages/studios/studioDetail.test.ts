import { describe, expect, it } from 'vitest'
import { loadStudioDetail, safeWebsiteHref, studioDetailState, studioIdFromParam } from '~/utils/pages/studios/studioDetail'
import { normalizeStudio, type Studio } from '~/utils/records/studios/studioRecord'

const t = (key: string) => `t(${key})`
const blueHarbor = normalizeStudio({ id: 's1', name: 'Blue Harbor' }) as Studio

describe('studio detail', () => {
  it.each([
    ['s1', 's1'],
    [['s2', 'x'], 's2'],
    [[], ''],
    [undefined, ''],
  ])('reads the id from the route parameter %j', (param, expected) => {
    expect(studioIdFromParam(param)).toBe(expected)
  })

  it.each([
    ['an empty id, without a request', '', null, null, 't(studioDetail.errors.invalidId)', []],
    ['a loaded studio', 's1', null, blueHarbor, '', ['s1']],
    ['a failure with the store text', 's1', new Error('Failed to fetch studio'), null, 'Failed to fetch studio', ['s1']],
    ['a failure without a text', 's1', new Error(' '), null, 't(studioDetail.errors.loadFailed)', ['s1']],
    ['a success that left no studio', 's1', null, null, 't(studioDetail.errors.notFound)', ['s1']],
  ])('loads %s', async (_case, id, failure, current, expected, requested) => {
    const calls: string[] = []
    const error = await loadStudioDetail(id, {
      getStudio: async (asked) => {
        calls.push(asked)
        if (failure) throw failure
        return blueHarbor
      },
      currentStudio: () => current,
      t,
    })
    expect(error).toBe(expected)
    expect(calls).toEqual(requested)
  })

  it.each([
    ['pending', true, false, '', null, 'loading'],
    ['store loading over an error', false, true, 'Failed', null, 'loading'],
    ['an error', false, false, 'Failed', blueHarbor, 'error'],
    ['a studio', false, false, '', blueHarbor, 'studio'],
    ['nothing', false, false, '', null, 'unavailable'],
  ] as const)('shows %s', (_case, pending, loading, error, studio, expected) => {
    expect(studioDetailState(pending, loading, error, studio)).toBe(expected)
  })

  it.each([
    ['https://studio.example/', 'https://studio.example/'],
    [' http://studio.example/about ', 'http://studio.example/about'],
    ['javascript:alert(document.cookie)', undefined],
    ['JAVASCRIPT:alert(1)', undefined],
    ['data:text/html,<script>alert(1)</script>', undefined],
    ['file:///etc/passwd', undefined],
    ['studio.example', undefined],
    ['//studio.example', undefined],
    [undefined, undefined],
  ])('links the website %j only as an http(s) address', (website, expected) => {
    expect(safeWebsiteHref(website)).toBe(expected)
  })
})
