// Named size tokens that components take instead of raw sizes.

export const PAGE_WIDTH_CLASSES = {
  shell: 'w-full',
  narrow: 'mx-auto w-full max-w-3xl',
  content: 'mx-auto w-full max-w-5xl',
  wide: 'mx-auto w-full max-w-7xl',
} as const

export const PAGE_SPACING_CLASSES = {
  compact: 'gap-4',
  comfortable: 'gap-6',
  relaxed: 'gap-10',
} as const

// Class names are spelled out in full so the stylesheet build finds them.
export const SECTION_GRID_CLASSES = {
  single: 'grid-cols-1 gap-4',
  bento: 'gap-4 grid-cols-[repeat(auto-fill,minmax(min(100%,180px),1fr))]',
  bentoTight: 'gap-2 grid-cols-[repeat(auto-fill,minmax(min(100%,180px),1fr))]',
  twoColumn: 'gap-4 grid-cols-[repeat(auto-fill,minmax(min(100%,280px),1fr))]',
  twoColumnTight: 'gap-2 grid-cols-[repeat(auto-fill,minmax(min(100%,280px),1fr))]',
  twoColumnWide: 'gap-6 grid-cols-[repeat(auto-fill,minmax(min(100%,300px),1fr))]',
  threeColumn: 'gap-4 grid-cols-[repeat(auto-fill,minmax(min(100%,220px),1fr))]',
  threeColumnTight: 'gap-2 grid-cols-[repeat(auto-fill,minmax(min(100%,220px),1fr))]',
  threeColumnWide: 'gap-6 grid-cols-[repeat(auto-fill,minmax(min(100%,220px),1fr))]',
  fourColumn: 'gap-4 grid-cols-[repeat(auto-fill,minmax(min(100%,200px),1fr))]',
  fourColumnTight: 'gap-2 grid-cols-[repeat(auto-fill,minmax(min(100%,200px),1fr))]',
  sidebar: 'gap-6 grid-cols-1 lg:grid-cols-[minmax(0,1fr)_20rem]',
  split: 'gap-6 grid-cols-1 lg:grid-cols-2',
  chatSplit: 'gap-4 grid-cols-1 xl:grid-cols-[minmax(0,1fr)_22rem]',
  providersSplit: 'gap-6 grid-cols-1 lg:grid-cols-[18rem_minmax(0,1fr)]',
} as const

export const SKELETON_LINES = { compact: 3, short: 4, medium: 5, long: 6, form: 8 } as const

export type PageWidthToken = keyof typeof PAGE_WIDTH_CLASSES
export type PageSpacingToken = keyof typeof PAGE_SPACING_CLASSES
export type SectionGridToken = keyof typeof SECTION_GRID_CLASSES
