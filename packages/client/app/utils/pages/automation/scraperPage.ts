// The scraper page apart from its actions: the per-target state, the sections, the capability cards' badges and
// groups, the overall job-scraper state and the job feed.
import type { Job } from '../../records/jobs/jobRecord'
import { QUERY_KEYS, ROUTE_PATHS } from '../../shell/routePaths'
import type { Capability } from '../../records/runs/capabilityAudit'
import type { CapabilityStatus } from './capabilityWording'
import type { WorkspaceSection } from './workspaceSections'
import type { ScrapeRunSummary } from './scrapeRun'
import { SCRAPE_TARGETS, type ScrapeTarget } from '../../records/runs/capabilityAudit'

export type TargetRunState = 'idle' | 'running' | 'success' | 'error'

export interface TargetState {
  runState: TargetRunState
  message: string
  /** When the last completed run finished. */
  lastRunAt?: string
  /** The date-and-time field, as typed. */
  scheduleTime: string
  latestRun?: ScrapeRunSummary
}

export interface ScraperPageState {
  targets: Record<ScrapeTarget, TargetState>
  /** `<target>-run` or `<target>-schedule` while an action is out; every run and schedule button waits for it. */
  pendingAction: string | null
}

export function initialScraperState(): ScraperPageState {
  const targets = Object.fromEntries(SCRAPE_TARGETS.map(target => [target, { runState: 'idle', message: '', scheduleTime: '' }]))
  return { targets: targets as Record<ScrapeTarget, TargetState>, pendingAction: null }
}

export const RUN_STATE_BADGE: Readonly<Record<TargetRunState, string>> = {
  idle: 'badge-neutral',
  running: 'badge-info',
  success: 'badge-success',
  error: 'badge-error',
}

export const SCRAPER_SECTIONS: readonly WorkspaceSection[] = [
  { id: 'providers', labelKey: 'automationScraper.sections.providers.label', descriptionKey: 'automationScraper.sections.providers.description', iconName: 'IconBolt' },
  { id: 'jobs', labelKey: 'automationScraper.sections.jobs.label', descriptionKey: 'automationScraper.sections.jobs.description', iconName: 'IconDocumentText' },
]

export interface ScrapeCapability extends Capability {
  target: ScrapeTarget
}

/** The audit's scrape capabilities that name their target. */
export function scrapeCapabilities(capabilities: readonly Capability[]): ScrapeCapability[] {
  return capabilities.filter((capability): capability is ScrapeCapability => capability.category === 'scrape' && capability.target !== undefined)
}

/** The card's badge: a capability that cannot run reads "Needs Config" while its portal is enabled. */
export function scraperAvailability(capability: Capability): CapabilityStatus {
  if (capability.configured) return 'available'
  return capability.enabled ? 'needsConfig' : 'unavailable'
}

/** The colour of the "Readiness" figure: ready, blocked by a named issue, or unavailable. */
export function readinessTone(capability: Capability): 'success' | 'warning' | 'error' {
  if (capability.configured) return 'success'
  return capability.issues.length > 0 ? 'warning' : 'error'
}

/** Ready cards run from the page; the others are listed compactly under "Issues" with their setup details. */
export function scraperCapabilityGroups(capabilities: readonly ScrapeCapability[]): { ready: ScrapeCapability[], issues: ScrapeCapability[] } {
  const isReady = (capability: Capability) => capability.configured && capability.issues.length === 0
  return { ready: capabilities.filter(isReady), issues: capabilities.filter(capability => !isReady(capability)) }
}

/** Over the job boards: running if any runs, else error if any failed, else success if any succeeded, else idle. */
export function overallJobScraperState(capabilities: readonly ScrapeCapability[], state: ScraperPageState): TargetRunState {
  const states = capabilities.filter(capability => capability.target !== 'studios').map(capability => state.targets[capability.target].runState)
  for (const wanted of ['running', 'error', 'success'] as const) {
    if (states.includes(wanted)) return wanted
  }
  return 'idle'
}

export const JOB_FEED_SIZE = 12
export const JOB_FEED_QUERY = { limit: '80' } as const

const postedTime = (job: Job): number => {
  const time = Date.parse(job.postedDate)
  return Number.isNaN(time) ? Number.NEGATIVE_INFINITY : time
}

/** The newest postings first (an unreadable date last), at most twelve. */
export function jobFeed(jobs: readonly Job[]): Job[] {
  return [...jobs].sort((a, b) => postedTime(b) - postedTime(a)).slice(0, JOB_FEED_SIZE)
}

export const enrichedJobCount = (jobs: readonly Job[]): number =>
  jobs.filter(job => typeof job.enrichment?.summary === 'string').length

/** The interview page set up for a job found by the scraper. */
export const interviewHandOff = (job: Pick<Job, 'id'>) => ({
  path: ROUTE_PATHS.interview,
  query: { [QUERY_KEYS.mode]: 'job', [QUERY_KEYS.jobId]: job.id, [QUERY_KEYS.source]: 'scraper' },
})
