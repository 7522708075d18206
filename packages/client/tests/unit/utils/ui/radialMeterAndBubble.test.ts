import { describe, expect, it } from 'vitest'
import { avatarLetter, bubbleAriaLabel, formatBubbleTime } from '~/utils/ui/chatBubble'
import { CIRCUMFERENCE, radialMeterFigures } from '~/utils/ui/radialMeter'

describe('radial meter', () => {
  it.each([
    [150, 100, 100, 100, 1],
    [50, 0, 50, 100, 0.5],
    [50, -5, 50, 100, 0.5],
    [-10, 100, 0, 100, 0],
    [Number.NaN, 100, 0, 100, 0],
    [3, 4, 3, 4, 0.75],
  ])('value %s of max %s shows %s of %s', (value, max, shownValue, shownMax, fraction) => {
    const figures = radialMeterFigures(value, max)
    expect([figures.value, figures.max, figures.fraction]).toEqual([shownValue, shownMax, fraction])
    expect(figures.dashOffset).toBeCloseTo(CIRCUMFERENCE * (1 - fraction))
  })
})

describe('chat bubble texts', () => {
  it.each([
    ['Sam', 'S'],
    ['  ada', 'A'],
    ['', '?'],
    [undefined, '?'],
  ])('avatar of %j is %s', (label, expected) => {
    expect(avatarLetter(label)).toBe(expected)
  })

  it('formats the time as hour and two-digit minute, nothing for an invalid time', () => {
    expect(formatBubbleTime('2026-01-02T09:05:00Z', 'en-US')).toMatch(/\d{1,2}:05/)
    expect(formatBubbleTime('not a date', 'en-US')).toBe('')
    expect(formatBubbleTime(undefined, 'en-US')).toBe('')
    expect(formatBubbleTime('2026-01-02T09:05:00Z', 'not_a_locale!!')).toMatch(/:05/)
  })

  it('joins the spoken label from the parts that are present', () => {
    expect(bubbleAriaLabel({ label: 'Tully', timeText: 'at 9:05 AM', streamingText: 'Generating response...' }))
      .toBe('Tully, at 9:05 AM, Generating response...')
    expect(bubbleAriaLabel({ label: 'You', timeText: '', streamingText: '' })).toBe('You')
  })
})
