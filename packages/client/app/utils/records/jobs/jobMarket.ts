// The job market's vocabularies: the five enumerations of a job record (in the order the filters offer them), the
// wider studio-type table the studio pages share, and one label function per enumeration.

export const JOB_EXPERIENCE_LEVELS = ['entry', 'junior', 'mid', 'senior', 'principal', 'director'] as const
export type JobExperienceLevel = (typeof JOB_EXPERIENCE_LEVELS)[number]

export const JOB_TYPES = ['full-time', 'part-time', 'contract', 'internship', 'freelance'] as const
export type JobType = (typeof JOB_TYPES)[number]

export const JOB_STUDIO_TYPES = ['AAA', 'Indie', 'Mobile', 'VR/AR', 'Platform', 'Esports', 'Unknown'] as const
export type JobStudioType = (typeof JOB_STUDIO_TYPES)[number]

export const GAME_PLATFORMS = ['PC', 'Console', 'Mobile', 'VR', 'AR', 'Web', 'Switch', 'PlayStation', 'Xbox', 'Steam'] as const
export type GamePlatform = (typeof GAME_PLATFORMS)[number]

export const GAME_GENRES = [
  'Action', 'RPG', 'Strategy', 'Puzzle', 'Simulation', 'Sports', 'Racing', 'Shooter', 'Platformer', 'Horror', 'MMORPG',
  'MOBA', 'Battle Royale', 'Roguelike', 'Sandbox', 'Adventure', 'Fighting', 'Survival', 'Card Game', 'Casual', 'Indie',
] as const
export type GameGenre = (typeof GAME_GENRES)[number]

/** The value of each filter select that restricts nothing. */
export const FILTER_ALL = 'all'

// Catalogue keys by value; platform, genre and studio-type keys are the values in lower camel case.
const keyTable = (prefix: string, keys: Record<string, string>): Record<string, string> =>
  Object.fromEntries(Object.entries(keys).map(([value, key]) => [value, `${prefix}.${key}`]))

const EXPERIENCE_KEYS = keyTable('jobsPage.options.experience', Object.fromEntries(JOB_EXPERIENCE_LEVELS.map(v => [v, v])))

const JOB_TYPE_KEYS = keyTable('jobsPage.options.jobType', {
  'full-time': 'fullTime', 'part-time': 'partTime', 'contract': 'contract', 'internship': 'internship', 'freelance': 'freelance',
})

const PLATFORM_KEYS = keyTable('jobsPage.options.platform', {
  'PC': 'pc', 'Console': 'console', 'Mobile': 'mobile', 'VR': 'vr', 'AR': 'ar', 'Web': 'web', 'Switch': 'switch',
  'PlayStation': 'playStation', 'Xbox': 'xbox', 'Steam': 'steam',
})

const GENRE_KEYS = keyTable('jobsPage.options.genre', {
  'Action': 'action', 'RPG': 'rpg', 'Strategy': 'strategy', 'Puzzle': 'puzzle', 'Simulation': 'simulation',
  'Sports': 'sports', 'Racing': 'racing', 'Shooter': 'shooter', 'Platformer': 'platformer', 'Horror': 'horror',
  'MMORPG': 'mmorpg', 'MOBA': 'moba', 'Battle Royale': 'battleRoyale', 'Roguelike': 'roguelike', 'Sandbox': 'sandbox',
  'Adventure': 'adventure', 'Fighting': 'fighting', 'Survival': 'survival', 'Card Game': 'cardGame', 'Casual': 'casual',
  'Indie': 'indie',
})

// Wider than the job filter: the studio directory also names these kinds of company.
const STUDIO_TYPE_KEYS = keyTable('studiosIndex.options.type', {
  'AAA': 'aaa', 'Indie': 'indie', 'Mobile': 'mobile', 'VR/AR': 'vrAr', 'Platform': 'platform', 'Esports': 'esports',
  'General': 'general', 'Publisher': 'publisher', 'Services': 'services', 'AI/Tech': 'aiTech', 'Mid-size': 'midSize',
  'Unknown': 'unknown',
})

type Translate = (key: string) => string

/** The trimmed value's translated label; a blank value gives `blank`, a value outside the table shows as it is. */
function lookup(value: unknown, keys: Record<string, string>, t: Translate, blank = ''): string {
  const trimmed = typeof value === 'string' ? value.trim() : ''
  if (trimmed === '') return blank
  return Object.hasOwn(keys, trimmed) ? t(keys[trimmed]!) : trimmed
}

export const experienceLevelLabel = (value: unknown, t: Translate) => lookup(value, EXPERIENCE_KEYS, t)
export const jobTypeLabel = (value: unknown, t: Translate) => lookup(value, JOB_TYPE_KEYS, t)
export const platformLabel = (value: unknown, t: Translate) => lookup(value, PLATFORM_KEYS, t)
export const gameGenreLabel = (value: unknown, t: Translate) => lookup(value, GENRE_KEYS, t)
export const studioTypeLabel = (value: unknown, t: Translate) =>
  lookup(value, STUDIO_TYPE_KEYS, t, t('studiosIndex.card.unknownType'))

export interface FilterOption { value: string, label: string }

/** A select's options: the `all` entry with its label, then every value in order with its label. */
export function filterOptions(values: readonly string[], allLabel: string, label: (value: string) => string): FilterOption[] {
  return [{ value: FILTER_ALL, label: allLabel }, ...values.map(value => ({ value, label: label(value) }))]
}
