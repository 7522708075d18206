// Which page buttons AppPagination shows.

/** The page numbers AppPagination shows: whole numbers within 1…total, first occurrence only, order kept. */
export function visiblePageNumbers(pageNumbers: readonly unknown[], totalPages: number): number[] {
  const seen = new Set<number>()
  for (const value of pageNumbers) {
    if (typeof value !== 'number' || !Number.isInteger(value) || value < 1 || value > totalPages) continue
    seen.add(value)
  }
  return [...seen]
}
