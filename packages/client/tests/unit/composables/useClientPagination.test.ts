import { describe, expect, it } from 'vitest'
import { nextTick, ref } from 'vue'
import { useClientPagination } from '~/composables/useClientPagination'

const range = (count: number) => Array.from({ length: count }, (_, index) => index + 1)

describe('client-side paginator', () => {
  it.each([
    [0, 5, { totalPages: 1, pageNumbers: [1], rangeStart: 0, rangeEnd: 0, items: [], hasMultiplePages: false }],
    [3, 5, { totalPages: 1, pageNumbers: [1], rangeStart: 1, rangeEnd: 3, items: [1, 2, 3], hasMultiplePages: false }],
    [12, 5, { totalPages: 3, pageNumbers: [1, 2, 3], rangeStart: 1, rangeEnd: 5, items: [1, 2, 3, 4, 5], hasMultiplePages: true }],
    [4, 2.9, { totalPages: 2, pageNumbers: [1, 2], rangeStart: 1, rangeEnd: 2, items: [1, 2], hasMultiplePages: true }],
    [3, 0, { totalPages: 3, pageNumbers: [1, 2, 3], rangeStart: 1, rangeEnd: 1, items: [1], hasMultiplePages: true }],
    [3, -4, { totalPages: 3, pageNumbers: [1, 2, 3], rangeStart: 1, rangeEnd: 1, items: [1], hasMultiplePages: true }],
  ])('%i items at page size %s', (count, size, expected) => {
    const pager = useClientPagination(range(count), size)
    expect({
      totalPages: pager.totalPages.value,
      pageNumbers: pager.pageNumbers.value,
      rangeStart: pager.rangeStart.value,
      rangeEnd: pager.rangeEnd.value,
      items: pager.items.value,
      hasMultiplePages: pager.hasMultiplePages.value,
    }).toEqual(expected)
    expect(pager.totalItems.value).toBe(count)
  })

  it('clamps page moves and slices the last, partial page', () => {
    const pager = useClientPagination(range(12), 5)
    pager.goToPage(99)
    expect(pager.currentPage.value).toBe(3)
    expect(pager.items.value).toEqual([11, 12])
    expect([pager.rangeStart.value, pager.rangeEnd.value]).toEqual([11, 12])
    pager.goToNextPage()
    expect(pager.currentPage.value).toBe(3)
    pager.goToPage(-3)
    expect(pager.currentPage.value).toBe(1)
    pager.goToPreviousPage()
    expect(pager.currentPage.value).toBe(1)
  })

  it('lowers the current page when the list shrinks below it', async () => {
    const list = ref(range(12))
    const pager = useClientPagination(list, 5)
    pager.goToPage(3)
    list.value = range(6)
    await nextTick()
    expect(pager.currentPage.value).toBe(2)
    expect(pager.items.value).toEqual([6])
  })

  it('returns to the first page when a watched input changes', async () => {
    const search = ref('')
    const pager = useClientPagination(range(30), 5, [search])
    pager.goToPage(4)
    search.value = 'unity'
    await nextTick()
    expect(pager.currentPage.value).toBe(1)
  })
})
