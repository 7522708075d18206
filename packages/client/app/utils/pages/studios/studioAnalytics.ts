// The analytics page's figures, derived from the directory's counts.
import { isRecord } from '../../coerce'
import { getErrorMessage } from '../../errorMessage'
import { readStudioAnalytics, type StudioAnalytics } from '../../records/studios/studioRecord'

export interface StudioAnalyticsFigures {
  remotePercent: number
  indieCount: number
  indiePercent: number
  onSiteOnly: number
}

/** The whole-number share of `count` in `total`; 0 when there is nothing to share. */
export const shareOfTotal = (count: number, total: number): number => (total > 0 ? Math.round((count / total) * 100) : 0)

/** A bar's fill between 0 and 1; the scale never drops below 1, so an empty directory draws empty bars. */
export const barFraction = (count: number, scale: number): number =>
  Math.min(1, Math.max(0, count / Math.max(1, scale)))

export function studioAnalyticsFigures(analytics: StudioAnalytics): StudioAnalyticsFigures {
  const total = analytics.totalStudios
  const indieCount = Object.hasOwn(analytics.byType, 'Indie') ? analytics.byType.Indie! : 0
  return {
    remotePercent: shareOfTotal(analytics.remoteWorkStudios, total),
    indieCount,
    indiePercent: shareOfTotal(indieCount, total),
    onSiteOnly: Math.max(0, total - analytics.remoteWorkStudios),
  }
}

/** The largest technology count, at least 1: the scale of the technology bars. */
export const technologyScale = (analytics: StudioAnalytics): number =>
  Math.max(1, ...analytics.topTechnologies.map(entry => entry.count))

export type StudioAnalyticsState = 'loading' | 'error' | 'ready' | 'empty'

export function studioAnalyticsState(loading: boolean, pageError: string, analytics: StudioAnalytics | null | undefined): StudioAnalyticsState {
  if (loading && !analytics) return 'loading'
  if (pageError !== '') return 'error'
  return analytics ? 'ready' : 'empty'
}

export interface StudioAnalyticsLoad {
  analytics: StudioAnalytics | null
  /** '' when the figures arrived. */
  error: string
}

/**
 * One read of the figures. A request that fails, an error answer or a body carrying an `error` member becomes the
 * page error: the stack's readable message when it sent one, else the fallback.
 */
export async function loadStudioAnalytics(
  request: () => Promise<{ data: unknown, error: unknown }>,
  fallback: string,
): Promise<StudioAnalyticsLoad> {
  try {
    const { data, error } = await request()
    const failure = error ?? (isRecord(data) && data.error ? data : null)
    if (failure) return { analytics: null, error: getErrorMessage(failure, fallback) }
    return { analytics: readStudioAnalytics(data) ?? null, error: '' }
  }
  catch (failure) {
    return { analytics: null, error: getErrorMessage(failure, fallback) }
  }
}
