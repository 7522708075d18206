// The scrape targets in the order every page lists them: the studio directory, then the six gaming job boards.
// Each knows its pipeline reward and the segment of its direct scraper endpoint.

import { SCRAPE_TARGETS, type ScrapeTarget } from '../../records/runs/capabilityAudit'

export { SCRAPE_TARGETS, type ScrapeTarget }

export type ScrapeTargetKind = 'studios' | 'jobs'

export const scrapeTargetKind = (target: ScrapeTarget): ScrapeTargetKind => (target === 'studios' ? 'studios' : 'jobs')

/** The route segment of the target's direct scraper endpoint: `studios`, or the portal id of a job board. */
export const scraperSegment = (target: ScrapeTarget): string => target.replace(/^jobs_/, '')

/** The pipeline reward a successful scrape of the target earns once per application run. */
export const scrapeRewardAction = (target: ScrapeTarget): 'scraperStudios' | 'scraperJobs' =>
  (target === 'studios' ? 'scraperStudios' : 'scraperJobs')
