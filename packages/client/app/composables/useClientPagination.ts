// The shared paginator over an in-memory list; it feeds AppPagination.
import type { MaybeRefOrGetter, WatchSource } from 'vue'
import { computed, ref, toValue, watch } from 'vue'

export function useClientPagination<T>(
  list: MaybeRefOrGetter<readonly T[]>,
  pageSize: MaybeRefOrGetter<number>,
  watched: WatchSource[] = [],
) {
  const size = computed(() => {
    const value = Math.trunc(Number(toValue(pageSize)))
    return Number.isFinite(value) && value >= 1 ? value : 1
  })
  const totalItems = computed(() => toValue(list).length)
  const totalPages = computed(() => (totalItems.value === 0 ? 1 : Math.ceil(totalItems.value / size.value)))
  const pageNumbers = computed(() => Array.from({ length: totalPages.value }, (_, index) => index + 1))
  const currentPage = ref(1)

  const goToPage = (page: number) => {
    const whole = Math.trunc(Number(page))
    currentPage.value = Number.isFinite(whole) ? Math.min(Math.max(whole, 1), totalPages.value) : 1
  }
  const goToPreviousPage = () => goToPage(currentPage.value - 1)
  const goToNextPage = () => goToPage(currentPage.value + 1)

  const rangeStart = computed(() => (totalItems.value === 0 ? 0 : (currentPage.value - 1) * size.value + 1))
  const rangeEnd = computed(() => (totalItems.value === 0 ? 0 : Math.min(totalItems.value, rangeStart.value + size.value - 1)))
  const items = computed(() => {
    const start = (currentPage.value - 1) * size.value
    return toValue(list).slice(start, start + size.value)
  })
  const hasMultiplePages = computed(() => totalPages.value > 1)

  watch(totalPages, (pages) => {
    if (pages < currentPage.value) currentPage.value = pages
  })
  if (watched.length > 0) watch(watched, () => { currentPage.value = 1 })

  return {
    currentPage, totalItems, totalPages, pageNumbers, items, rangeStart, rangeEnd, hasMultiplePages,
    goToPage, goToPreviousPage, goToNextPage,
  }
}
