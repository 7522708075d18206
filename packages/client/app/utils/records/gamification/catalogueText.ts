// The words shown for the stack's achievements, challenges and challenge categories. The stack names them in English
// and with stable ids; the catalogue (`gamificationCatalog.*`) holds each id's text in every locale, and a record the
// catalogue does not know yet shows the stack's own English text.

export interface CatalogueLookup {
  t: (key: string) => string
  /** Whether the catalogue has the key (vue-i18n's `te`, which also sees the English fallback). */
  te: (key: string) => boolean
}

export interface ShownText { name: string, description: string }

const text = (value: unknown) => (typeof value === 'string' ? value : '')
const safeId = (value: unknown) => (typeof value === 'string' && /^[a-z0-9_]{1,64}$/.test(value) ? value : '')

function fromCatalogue(base: string, record: Record<string, unknown>, { t, te }: CatalogueLookup): ShownText {
  const id = safeId(record.id)
  const pick = (field: 'name' | 'description') => {
    const key = `${base}.${id}.${field}`
    return id && te(key) ? t(key) : text(record[field])
  }
  return { name: pick('name'), description: pick('description') }
}

/** An achievement's name and description; a hidden one the user has not earned keeps its secret. */
export function achievementText(record: Record<string, unknown>, lookup: CatalogueLookup): ShownText {
  if (record.hidden === true && record.unlocked !== true) {
    return { name: lookup.t('gamificationCatalog.hidden.name'), description: lookup.t('gamificationCatalog.hidden.description') }
  }
  return fromCatalogue('gamificationCatalog.achievements', record, lookup)
}

export function challengeText(record: Record<string, unknown>, lookup: CatalogueLookup): ShownText {
  return fromCatalogue('gamificationCatalog.challenges', record, lookup)
}

/** The label of a challenge category (`job_search` → "Job search"); an unknown one shows as sent. */
export function challengeCategoryLabel(category: string, { t, te }: CatalogueLookup): string {
  const id = safeId(category)
  const key = `gamificationCatalog.categories.${id}`
  return id && te(key) ? t(key) : category
}
