import { describe, expect, it } from 'vitest'
import { levelProgressFigures, summaryFigures, xpBand, XP_LEVELS, XP_LEVELS_MISSING } from '~/utils/records/gamification/xpLevels'

describe('XP level lookup', () => {
  it.each([
    [-50, 1, 2, 0],
    [0, 1, 2, 0],
    [99, 1, 2, 0.99],
    [100, 2, 3, 0],
    [175, 2, 3, 0.5],
    [5199, 9, 10, 1399 / 1400],
    [5200, 10, null, 1],
    [99_999, 10, null, 1],
  ])('XP %d is level %d (next %s), band progress %d', (xp, level, next, progress) => {
    const band = xpBand(xp)
    expect(band.current.level).toBe(level)
    expect(band.next?.level ?? null).toBe(next)
    expect(band.progress).toBeCloseTo(progress, 10)
  })

  it('fails on an empty table and reads a non-number as 0', () => {
    expect(() => xpBand(10, [])).toThrow(XP_LEVELS_MISSING)
    expect(xpBand('lots').current.level).toBe(1)
    expect(XP_LEVELS.map(row => row.minXp)).toEqual([0, 100, 250, 500, 850, 1300, 1900, 2700, 3800, 5200])
  })

  it.each([
    [99, { target: 100, percent: 99, xpUntilNextLevel: 1 }],
    [100, { target: 250, percent: 0, xpUntilNextLevel: 150 }],
    [5200, { target: 5200, percent: 100, xpUntilNextLevel: 0 }],
    [6000, { target: 6000, percent: 100, xpUntilNextLevel: 0 }],
  ])('summary figures at %d XP', (xp, expected) => {
    expect(summaryFigures(xp)).toMatchObject(expected)
  })

  it.each([
    [undefined, { percent: 0, xpIntoLevel: 0, levelSpan: 100 }],
    [99, { percent: 99, xpIntoLevel: 99, levelSpan: 100 }],
    [300, { percent: 20, xpIntoLevel: 50, levelSpan: 250 }],
    [5200, { percent: 100, xpIntoLevel: 0, levelSpan: 1 }],
    [5500, { percent: 100, xpIntoLevel: 300, levelSpan: 300 }],
  ])('dashboard progress figures at %s XP', (xp, expected) => {
    expect(levelProgressFigures(xp)).toEqual(expected)
  })
})
