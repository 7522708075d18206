import { describe, expect, it } from 'vitest'
import { asBoolean, asFiniteNumber, asString, asStringArray, filterAllowed, isRecord, pickAllowed } from '~/utils/coerce'
import { readCount, readFlag, queryDefaults } from '~/utils/queryConfig'

describe('coercers', () => {
  it.each([
    ['isRecord', isRecord, [[{}, true], [[], false], [null, false], ['x', false]]],
    ['asString', asString, [['  a ', '  a '], ['   ', undefined], [3, undefined]]],
    ['asStringArray', asStringArray, [[['a', 1, null, 'b'], ['a', 'b']], ['a', []]]],
    ['asFiniteNumber', asFiniteNumber, [[3.5, 3.5], [Number.NaN, undefined], [Infinity, undefined], ['3', undefined]]],
    ['asBoolean', asBoolean, [[false, false], ['true', undefined]]],
  ] as const)('%s', (_name, coerce, cases) => {
    for (const [input, expected] of cases) expect((coerce as (v: unknown) => unknown)(input)).toEqual(expected)
  })

  it('pickAllowed and filterAllowed keep only allowed texts', () => {
    const allowed = ['remote', 'hybrid'] as const
    expect(pickAllowed('remote', allowed)).toBe('remote')
    expect(pickAllowed('Remote', allowed)).toBeUndefined()
    expect(filterAllowed(['hybrid', 'x', 3, 'remote'], allowed)).toEqual(['hybrid', 'remote'])
    expect(filterAllowed('remote', allowed)).toEqual([])
  })
})

describe('query cache configuration', () => {
  it.each([
    [30000, 30000], ['30000', 30000], ['abc', 60000], [-5, 0], ['', 60000], [Infinity, 60000], [null, 60000],
  ])('stale time %j', (input, expected) => {
    expect(readCount(input, 60000)).toBe(expected)
  })

  it.each([
    [true, true], [false, false], ['FALSE', false], [' True ', true], ['yes', true], [0, true],
  ])('refetch on focus %j', (input, expected) => {
    expect(readFlag(input, true)).toBe(expected)
  })

  it('reads all three from the runtime configuration', () => {
    expect(queryDefaults({ queryStaleTimeMs: '5', queryRetryCount: '-1', queryRefetchOnFocus: 'false' }))
      .toEqual({ staleTime: 5, retry: 0, refetchOnWindowFocus: false })
    expect(queryDefaults({})).toEqual({ staleTime: 60000, retry: 1, refetchOnWindowFocus: true })
  })
})
