// The XP level table and the band a total XP falls in. The stack computes `level` from the same table; the client
// uses it for the target and the bar, so both must agree. Each level's title and the feature it stands for are
// catalogue texts (`xpLevels.<id>.title`, `xpLevels.<id>.feature`), shown in the current locale.

export type XpAccent = 'neutral' | 'base-content' | 'success' | 'info' | 'primary' | 'secondary' | 'accent' | 'warning' | 'error'

export type XpLevelId =
  | 'novice' | 'apprentice' | 'journeyman' | 'skilledCrafter' | 'expert' | 'master' | 'grandmaster' | 'legend' | 'mythic'
  | 'transcendent'

export interface XpLevel {
  level: number
  id: XpLevelId
  minXp: number
  /** The next level's minimum; none at the top level. */
  maxXp: number | null
  accent: XpAccent
}

export const XP_LEVELS: readonly XpLevel[] = [
  { level: 1, id: 'novice', minXp: 0, maxXp: 100, accent: 'neutral' },
  { level: 2, id: 'apprentice', minXp: 100, maxXp: 250, accent: 'base-content' },
  { level: 3, id: 'journeyman', minXp: 250, maxXp: 500, accent: 'success' },
  { level: 4, id: 'skilledCrafter', minXp: 500, maxXp: 850, accent: 'info' },
  { level: 5, id: 'expert', minXp: 850, maxXp: 1300, accent: 'primary' },
  { level: 6, id: 'master', minXp: 1300, maxXp: 1900, accent: 'secondary' },
  { level: 7, id: 'grandmaster', minXp: 1900, maxXp: 2700, accent: 'accent' },
  { level: 8, id: 'legend', minXp: 2700, maxXp: 3800, accent: 'accent' },
  { level: 9, id: 'mythic', minXp: 3800, maxXp: 5200, accent: 'warning' },
  { level: 10, id: 'transcendent', minXp: 5200, maxXp: null, accent: 'error' },
]

/** The catalogue keys of a level's title and of the feature it stands for. */
export const xpLevelTitleKey = (level: Pick<XpLevel, 'id'>) => `xpLevels.${level.id}.title`
export const xpLevelFeatureKey = (level: Pick<XpLevel, 'id'>) => `xpLevels.${level.id}.feature`

export const XP_LEVELS_MISSING = 'XP levels are not configured.'

export interface XpBand {
  current: XpLevel
  next: XpLevel | null
  /** Share of the band reached, 0 to 1; 1 at the top band. */
  progress: number
}

const finite = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0)

/** The last row whose minimum is at most the XP (the first row below 0), its successor and the band progress. */
export function xpBand(rawXp: unknown, levels: readonly XpLevel[] = XP_LEVELS): XpBand {
  if (levels.length === 0) throw new Error(XP_LEVELS_MISSING)
  const xp = finite(rawXp)
  let index = 0
  for (let i = 0; i < levels.length; i++) {
    if (levels[i]!.minXp <= xp) index = i
  }
  const current = levels[index]!
  const next = levels[index + 1] ?? null
  if (!next) return { current, next, progress: 1 }
  const span = next.minXp - current.minXp
  const progress = span > 0 ? Math.min(1, Math.max(0, (xp - current.minXp) / span)) : 1
  return { current, next, progress }
}

/** What the hub's summary card shows: the target (next minimum, or the XP itself at the top) and what is left. */
export function summaryFigures(rawXp: unknown) {
  const xp = finite(rawXp)
  const band = xpBand(xp)
  const target = band.next ? band.next.minXp : xp
  return {
    xp,
    target,
    percent: Math.round(band.progress * 100),
    xpUntilNextLevel: band.next ? Math.max(0, band.next.minXp - xp) : 0,
  }
}

/** What the dashboard's progress card shows: XP into the level, the XP the level spans and the whole percentage. */
export function levelProgressFigures(rawXp: unknown | undefined) {
  if (rawXp === undefined) return { percent: 0, xpIntoLevel: 0, levelSpan: 100 }
  const xp = finite(rawXp)
  const band = xpBand(xp)
  const xpIntoLevel = Math.max(0, xp - band.current.minXp)
  const levelSpan = band.next ? Math.max(1, band.next.minXp - band.current.minXp) : Math.max(1, xp - band.current.minXp)
  return { percent: Math.round(band.progress * 100), xpIntoLevel, levelSpan }
}
