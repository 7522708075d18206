// Relative times for event ages (seconds-based) and dates (day-based), and date formatting with explicit options.

export type Translate = (key: string, values?: Record<string, unknown>) => string

const MINUTE = 60
const HOUR = 3600
const DAY = 86400
const WEEK = 604800

function toTime(value: unknown): number {
  if (value instanceof Date) return value.getTime()
  if (typeof value === 'string' || typeof value === 'number') return new Date(value).getTime()
  return Number.NaN
}

/** "just now", "5m ago", "3h ago", "2d ago", "1w ago", then the date itself. */
export function formatRelativeSeconds(value: unknown, t: Translate, now: number = Date.now()): string {
  const time = toTime(value)
  if (Number.isNaN(time)) return t('common.relativeTime.unknown')
  const seconds = Math.floor((now - time) / 1000)
  if (seconds < MINUTE) return t('common.relativeTime.justNow')
  if (seconds < HOUR) return t('common.relativeTime.minutesAgo', { count: Math.max(1, Math.floor(seconds / MINUTE)) })
  if (seconds < DAY) return t('common.relativeTime.hoursAgo', { count: Math.max(1, Math.floor(seconds / HOUR)) })
  if (seconds < WEEK) return t('common.relativeTime.daysAgo', { count: Math.max(1, Math.floor(seconds / DAY)) })
  if (seconds < 30 * DAY) return t('common.relativeTime.weeksAgo', { count: Math.floor(seconds / WEEK) })
  return new Date(time).toLocaleDateString()
}

/** "Today", "Yesterday", "3d ago", "2w ago", "4mo ago". */
export function formatRelativeDays(value: unknown, t: Translate, now: number = Date.now()): string {
  const time = toTime(value)
  if (Number.isNaN(time)) return t('common.relativeTime.unknown')
  const days = Math.floor((now - time) / (DAY * 1000))
  if (days <= 0) return t('common.relativeTime.today')
  if (days === 1) return t('common.relativeTime.yesterday')
  if (days < 7) return t('common.relativeTime.daysAgo', { count: days })
  if (days < 30) return t('common.relativeTime.weeksAgo', { count: Math.floor(days / 7) })
  return t('common.relativeTime.monthsAgo', { count: Math.floor(days / 30) })
}

const DATE_PARTS = ['dateStyle', 'weekday', 'year', 'month', 'day', 'era'] as const
const TIME_PARTS = ['timeStyle', 'hour', 'minute', 'second', 'fractionalSecondDigits', 'hour12', 'hourCycle', 'dayPeriod', 'timeZoneName'] as const
const SHARED_PARTS = ['calendar', 'formatMatcher', 'localeMatcher', 'numberingSystem', 'timeZone'] as const

function pick(options: Intl.DateTimeFormatOptions, keys: readonly string[]): Intl.DateTimeFormatOptions {
  const picked: Record<string, unknown> = {}
  for (const key of keys) {
    const value = (options as Record<string, unknown>)[key]
    if (value !== undefined) picked[key] = value
  }
  return picked as Intl.DateTimeFormatOptions
}

function chooseLocale(locale: unknown, fallback: unknown): string {
  if (typeof locale === 'string' && locale !== '') return locale
  if (typeof fallback === 'string' && fallback !== '') return fallback
  if (Array.isArray(fallback) && typeof fallback[0] === 'string' && fallback[0] !== '') return fallback[0]
  return 'en-US'
}

/**
 * Formats a date; an unparseable value gives ''. Date and time parts asked for together are formatted
 * separately and joined by a space (dateStyle/timeStyle cannot be mixed with single fields in one formatter).
 */
export function formatDateValue(value: unknown, locale: unknown, fallback: unknown, options: Intl.DateTimeFormatOptions = {}): string {
  const time = toTime(value)
  if (Number.isNaN(time)) return ''
  const date = new Date(time)
  const tag = chooseLocale(locale, fallback)
  const hasDate = DATE_PARTS.some(key => options[key] !== undefined)
  const hasTime = TIME_PARTS.some(key => options[key] !== undefined)
  try {
    if (hasDate && hasTime) {
      const shared = pick(options, SHARED_PARTS)
      const datePart = new Intl.DateTimeFormat(tag, { ...shared, ...pick(options, DATE_PARTS) }).format(date)
      const timePart = new Intl.DateTimeFormat(tag, { ...shared, ...pick(options, TIME_PARTS) }).format(date)
      return `${datePart} ${timePart}`
    }
    return new Intl.DateTimeFormat(tag, options).format(date)
  }
  catch {
    return '' // an invalid locale tag or option combination
  }
}
