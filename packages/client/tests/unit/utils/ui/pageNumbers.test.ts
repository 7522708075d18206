import { describe, expect, it } from 'vitest'
import { visiblePageNumbers } from '~/utils/ui/pageNumbers'

describe('visible page numbers', () => {
  it.each([
    [[1, 2, 2, 7, 3], 3, [1, 2, 3]],
    [[3, 1, 2], 3, [3, 1, 2]],
    [[0, 1.5, Number.NaN, '2', 2], 3, [2]],
    [[], 3, []],
  ])('%j within %i → %j', (numbers, total, expected) => {
    expect(visiblePageNumbers(numbers, total)).toEqual(expected)
  })
})
