import { describe, expect, it } from 'vitest'
import { formatDateValue, formatRelativeDays, formatRelativeSeconds } from '~/utils/relativeTime'

const NOW = Date.parse('2026-03-10T12:00:00.000Z')
const t = (key: string, values?: Record<string, unknown>) => `${key.replace('common.relativeTime.', '')}${values ? `:${values.count}` : ''}`
const secondsAgo = (s: number) => new Date(NOW - s * 1000).toISOString()
const daysAgo = (d: number) => new Date(NOW - d * 86_400_000).toISOString()

describe('formatRelativeSeconds', () => {
  it.each([
    ['59 s', secondsAgo(59), 'justNow'],
    ['in the future', secondsAgo(-30), 'justNow'],
    ['61 s', secondsAgo(61), 'minutesAgo:1'],
    ['59 min', secondsAgo(3599), 'minutesAgo:59'],
    ['1 h', secondsAgo(3600), 'hoursAgo:1'],
    ['23 h', secondsAgo(86_399), 'hoursAgo:23'],
    ['6 d', secondsAgo(6 * 86_400), 'daysAgo:6'],
    ['8 d', secondsAgo(8 * 86_400), 'weeksAgo:1'],
    ['29 d', secondsAgo(29 * 86_400), 'weeksAgo:4'],
    ['invalid', 'not a date', 'unknown'],
    ['no value', undefined, 'unknown'],
  ])('%s', (_name, value, expected) => {
    expect(formatRelativeSeconds(value, t, NOW)).toBe(expected)
  })

  it('shows the date itself after 30 days', () => {
    const old = secondsAgo(31 * 86_400)
    expect(formatRelativeSeconds(old, t, NOW)).toBe(new Date(old).toLocaleDateString())
  })
})

describe('formatRelativeDays', () => {
  it.each([
    [daysAgo(0), 'today'],
    [daysAgo(-2), 'today'],
    [daysAgo(1), 'yesterday'],
    [daysAgo(6), 'daysAgo:6'],
    [daysAgo(7), 'weeksAgo:1'],
    [daysAgo(29), 'weeksAgo:4'],
    [daysAgo(65), 'monthsAgo:2'],
    ['garbage', 'unknown'],
  ])('%s', (value, expected) => {
    expect(formatRelativeDays(value, t, NOW)).toBe(expected)
  })
})

describe('formatDateValue', () => {
  const value = '2026-03-10T12:34:00.000Z'
  it.each([
    ['date only', 'en-US', undefined, { year: 'numeric', month: 'short', day: 'numeric', timeZone: 'UTC' }, 'Mar 10, 2026'],
    ['date and time formatted apart and joined', 'en-US', undefined, { dateStyle: 'medium', hour: '2-digit', minute: '2-digit', hour12: false, timeZone: 'UTC' }, 'Mar 10, 2026 12:34'],
    ['fallback text locale', '', 'fr-FR', { month: 'long', timeZone: 'UTC' }, 'mars'],
    ['first fallback of a list', '', ['ja-JP', 'en-US'], { month: 'numeric', day: 'numeric', timeZone: 'UTC' }, '3/10'],
    ['no locale at all', '', undefined, { weekday: 'long', timeZone: 'UTC' }, 'Tuesday'],
  ] as const)('%s', (_name, locale, fallback, options, expected) => {
    expect(formatDateValue(value, locale, fallback, options as Intl.DateTimeFormatOptions)).toBe(expected)
  })

  it('gives no text for an unparseable value', () => {
    expect(formatDateValue('soon', 'en-US', undefined, { dateStyle: 'short' })).toBe('')
  })
})
