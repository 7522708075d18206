// The label of a studio's size band. A studio's type label is `studioTypeLabel` of the job market's vocabularies.

type Translate = (key: string) => string

const SIZE_KEYS: Record<string, string> = {
  '50-199': 'studioDirectory.options.size.range50To199',
  '200-999': 'studioDirectory.options.size.range200To999',
  '500+': 'studioDirectory.options.size.range500Plus',
  '1000+': 'studioDirectory.options.size.range1000Plus',
  'N/A': 'studioDirectory.options.size.notAvailable',
}

/** The trimmed size's label: a known band reads as employees, a blank one as unknown, anything else as it is. */
export function studioSizeLabel(value: unknown, t: Translate): string {
  const trimmed = typeof value === 'string' ? value.trim() : ''
  if (trimmed === '') return t('studioDirectory.options.size.unknown')
  return Object.hasOwn(SIZE_KEYS, trimmed) ? t(SIZE_KEYS[trimmed]!) : trimmed
}
