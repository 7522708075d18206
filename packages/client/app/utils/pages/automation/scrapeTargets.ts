// What the scraper page derives from a scrape target: its kind, the segment of its direct scraper endpoint and the
// pipeline reward it earns.
import type { ScrapeTarget } from '../../records/runs/capabilityAudit'

export type ScrapeTargetKind = 'studios' | 'jobs'

export const scrapeTargetKind = (target: ScrapeTarget): ScrapeTargetKind => (target === 'studios' ? 'studios' : 'jobs')

/** The route segment of the target's direct scraper endpoint: `studios`, or the portal id of a job board. */
export const scraperSegment = (target: ScrapeTarget): string => target.replace(/^jobs_/, '')

/** The pipeline reward a successful scrape of the target earns once per application run. */
export const scrapeRewardAction = (target: ScrapeTarget): 'scraperStudios' | 'scraperJobs' =>
  (target === 'studios' ? 'scraperStudios' : 'scraperJobs')
