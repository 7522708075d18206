import { describe, expect, it } from 'vitest'
import type { Capability } from '~/utils/pages/automation/capabilityAudit'
import {
  enrichedJobCount, initialScraperState, interviewHandOff, jobFeed, overallJobScraperState, readinessTone,
  scrapeCapabilities, scraperAvailability, scraperCapabilityGroups, type TargetRunState,
} from '~/utils/pages/automation/scraperPage'
import type { ScrapeTarget } from '~/utils/records/runs/capabilityAudit'
import type { Job } from '~/utils/records/jobs/jobRecord'

const capability = (target: ScrapeTarget | undefined, overrides: Partial<Capability> = {}): Capability => ({
  id: `scrape_${target}`, name: String(target), category: 'scrape', target, configured: true, enabled: true, issues: [],
  manualRunAvailable: true, scheduledRunAvailable: true, runHistoryAvailable: true, liveUpdatesAvailable: true, ...overrides,
})

describe('scrape capabilities on the scraper page', () => {
  it('keeps scrape capabilities that name a target', () => {
    const list = [capability('studios'), capability(undefined), capability(undefined, { id: 'job_apply', category: 'job_apply' }), capability('jobs_grackle')]
    expect(scrapeCapabilities(list).map(c => c.target)).toEqual(['studios', 'jobs_grackle'])
  })

  it.each([
    ['configured', { configured: true, enabled: false }, 'available', 'success'],
    ['enabled, with an issue', { configured: false, enabled: true, issues: [{ code: 'portal_fallback_url_missing' }] }, 'needsConfig', 'warning'],
    ['enabled, runtime missing', { configured: false, enabled: true }, 'needsConfig', 'error'],
    ['disabled', { configured: false, enabled: false, issues: [{ code: 'portal_disabled' }] }, 'unavailable', 'warning'],
  ])('%s: badge %s, readiness %s', (_label, overrides, badge, tone) => {
    expect(scraperAvailability(capability('jobs_grackle', overrides))).toBe(badge)
    expect(readinessTone(capability('jobs_grackle', overrides))).toBe(tone)
  })

  it('runs only configured capabilities without issues from full cards', () => {
    const groups = scraperCapabilityGroups(scrapeCapabilities([
      capability('studios'),
      capability('jobs_hitmarker', { issues: [{ code: 'x' }] }),
      capability('jobs_grackle', { configured: false }),
    ]))
    expect(groups.ready.map(c => c.target)).toEqual(['studios'])
    expect(groups.issues.map(c => c.target)).toEqual(['jobs_hitmarker', 'jobs_grackle'])
  })

  it.each<[string, Partial<Record<ScrapeTarget, TargetRunState>>, TargetRunState]>([
    ['all idle', {}, 'idle'],
    ['a studio run alone does not count', { studios: 'running' }, 'idle'],
    ['running wins over error', { jobs_hitmarker: 'error', jobs_grackle: 'running' }, 'running'],
    ['error wins over success', { jobs_hitmarker: 'success', jobs_grackle: 'error' }, 'error'],
    ['a success', { jobs_grackle: 'success' }, 'success'],
    ['a board without capability does not count', { jobs_pocketgamer: 'running' }, 'idle'],
  ])('overall job scraper: %s', (_label, states, overall) => {
    const state = initialScraperState()
    for (const [target, runState] of Object.entries(states)) state.targets[target as ScrapeTarget].runState = runState
    const list = scrapeCapabilities([capability('studios'), capability('jobs_hitmarker'), capability('jobs_grackle')])
    expect(overallJobScraperState(list, state)).toBe(overall)
  })
})

describe('job feed', () => {
  const job = (id: string, postedDate: string, summary?: string) => ({ id, postedDate, enrichment: summary === undefined ? undefined : { summary } }) as unknown as Job

  it('lists the newest twelve, unreadable dates last', () => {
    const jobs = [job('old', '2026-01-01'), job('bad', 'soon'), ...Array.from({ length: 12 }, (_, i) => job(`n${i}`, `2026-12-${String(i + 1).padStart(2, '0')}`))]
    const feed = jobFeed(jobs)
    expect(feed).toHaveLength(12)
    expect(feed[0]!.id).toBe('n11')
    expect(feed.map(j => j.id)).not.toContain('old')
    expect(jobFeed([job('bad', ''), job('a', '2026-05-01')]).map(j => j.id)).toEqual(['a', 'bad'])
    expect(jobs[0]!.id).toBe('old')
  })

  it('counts jobs with an AI summary', () => {
    expect(enrichedJobCount([job('a', '', 'Persona'), job('b', ''), job('c', '', '')])).toBe(2)
  })

  it('hands a job to the interview page', () => {
    expect(interviewHandOff({ id: 'j 1' })).toEqual({ path: '/interview', query: { mode: 'job', job: 'j 1', source: 'scraper' } })
  })
})
