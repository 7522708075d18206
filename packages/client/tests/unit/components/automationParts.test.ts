import { mount, RouterLinkStub } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import AutomationHubActionGrid from '~/components/automation/AutomationHubActionGrid.vue'
import AutomationHubAuditCard from '~/components/automation/AutomationHubAuditCard.vue'
import AutomationScraperCapabilityCard from '~/components/automation/AutomationScraperCapabilityCard.vue'
import AutomationScraperJobsCard from '~/components/automation/AutomationScraperJobsCard.vue'
import { orderWorkflowCards } from '~/utils/pages/automation/automationHub'
import { scrapeCapabilities, type TargetState } from '~/utils/pages/automation/scraperPage'
import { nextStepGuidance } from '~/utils/pages/dashboard/guidance'
import { normalizeJob, type Job } from '~/utils/records/jobs/jobRecord'
import { readCapabilityAudit } from '~/utils/records/runs/capabilityAudit'
import { testI18n } from './support/i18n'

const mounted: Array<{ unmount: () => void }> = []
afterEach(() => mounted.splice(0).forEach(wrapper => wrapper.unmount()))

function mountWith<T>(component: T, props: Record<string, unknown>) {
  const wrapper = mount(component as never, {
    props, attachTo: document.body, global: { plugins: [testI18n()], stubs: { NuxtLink: RouterLinkStub } },
  })
  mounted.push(wrapper)
  return wrapper
}

const coverage = { manualRunAvailable: true, scheduledRunAvailable: true, runHistoryAvailable: true, liveUpdatesAvailable: false }
const ok = { ok: true, path: '/usr/bin/x' }
const audit = (runtime: Record<string, unknown>) => readCapabilityAudit({
  summary: { total: 3, configured: 1, liveUpdatesAvailable: 2 },
  capabilities: [
    { id: 'scrape_studios', name: 'Studios', category: 'scrape', target: 'studios', configured: true, enabled: true, issues: [], ...coverage },
    { id: 'scrape_jobs_grackle', name: 'GrackleHQ', category: 'scrape', target: 'jobs_grackle', configured: false, enabled: false,
      issues: [{ code: 'portal_disabled', portalId: 'grackle', portalName: 'GrackleHQ' }, { code: 'portal_fallback_url_missing', portalId: 'grackle' }], ...coverage },
    { id: 'job_apply', name: 'Job Apply', category: 'job_apply', configured: false, enabled: false, issues: [] },
  ],
  runtime: { ready: true, checkedAt: '', node: ok, playwrightCore: ok, browser: ok, ...runtime },
})

describe('capability audit card', () => {
  it('lists issues first with their texts and spoken summary, and an unconfigured capability without issues as ready', () => {
    const card = mountWith(AutomationHubAuditCard, { state: 'success', audit: audit({}), errorMessage: '' })
    expect(card.find('[data-testid="automation-runtime-warning"]').exists()).toBe(false)
    expect(card.text()).toContain('Capabilities')
    const attention = card.get('[data-group="needsAttention"]')
    expect(attention.findAll('[data-capability]').map(item => item.attributes('data-capability'))).toEqual(['scrape_jobs_grackle'])
    expect(attention.text()).toContain('Enable GrackleHQ in job provider settings.')
    expect(attention.text()).toContain('Add a fallback URL for grackle.')
    expect(attention.get('[role="group"]').attributes('aria-label')).toBe('Open setup issues for GrackleHQ. 2 issues need attention.')
    expect(attention.getComponent(RouterLinkStub).props('to')).toBe('/settings?section=jobIntelligence')
    const ready = card.get('[data-group="ready"]')
    const jobApply = ready.get('[data-capability="job_apply"]')
    expect(jobApply.get('[data-testid="capability-status"]').text()).toBe('Unavailable')
    expect(jobApply.text()).toContain('Job apply workflow')
    expect(ready.get('[data-capability="scrape_studios"]').get('[data-testid="capability-status"]').text()).toBe('Available')
    const chips = ready.get('[data-capability="scrape_studios"]').findAll('[data-coverage]')
    expect(chips.map(chip => [chip.attributes('title'), chip.attributes('data-on')])).toEqual([
      ['Manual run supported', 'true'], ['Scheduled run supported', 'true'], ['Run history tracked', 'true'], ['Live updates available', 'false'],
    ])
  })

  it('warns once when the runtime is not ready, worded by the failing code, with the stack message', () => {
    const card = mountWith(AutomationHubAuditCard, {
      state: 'success', errorMessage: '',
      audit: audit({ ready: false, browser: { ok: false, path: '', code: 'browser_missing', message: 'Set TULLY_BROWSER_PATH or install chromium.' } }),
    })
    const warning = card.findAll('[data-testid="automation-runtime-warning"]')
    expect(warning).toHaveLength(1)
    expect(warning[0]!.text()).toContain('No Chromium browser was found.')
    expect(warning[0]!.get('[data-testid="automation-runtime-detail"]').text()).toBe('Set TULLY_BROWSER_PATH or install chromium.')
  })

  it('shows "No setup blockers" when nothing needs attention, and a retryable warning on failure', async () => {
    const clean = readCapabilityAudit({ capabilities: [{ id: 'scrape_studios', category: 'scrape', target: 'studios', configured: true }] })
    expect(mountWith(AutomationHubAuditCard, { state: 'success', audit: clean, errorMessage: '' }).get('[data-group="needsAttention"]').text())
      .toContain('No setup blockers')
    const failed = mountWith(AutomationHubAuditCard, { state: 'error', audit: undefined, errorMessage: 'Could not load the capability audit.' })
    expect(failed.get('[role="alert"]').text()).toContain('Could not load the capability audit.')
    await failed.get('button').trigger('click')
    expect(failed.emitted('retry')).toHaveLength(1)
  })
})

describe('workflow grid', () => {
  it('marks the primary card with the pipeline badge and a primary button', () => {
    const { cards, primary } = orderWorkflowCards(nextStepGuidance({
      profile: { completeness: 1 }, resumes: { count: 1 }, coverLetters: { count: 1 }, portfolio: { projectCount: 1 }, jobs: { saved: 1 },
    }))
    const grid = mountWith(AutomationHubActionGrid, { cards, primaryId: primary.id })
    expect(grid.findAll('[data-workflow]').map(item => item.attributes('data-workflow'))).toEqual(['jobApply', 'scraper', 'emailResponse', 'runHistory'])
    expect(grid.findAll('[data-testid="workflow-primary-badge"]')).toHaveLength(1)
    expect(grid.get('[data-workflow="jobApply"]').text()).toContain('Work Pipeline')
    expect(grid.get('[data-workflow="jobApply"]').getComponent(RouterLinkStub).props('to')).toBe('/automation/job-apply')
  })
})

describe('scraper capability card', () => {
  const [studios, grackle] = scrapeCapabilities(audit({})!.capabilities)
  const state = (extra: Partial<TargetState> = {}): TargetState => ({ runState: 'idle', message: '', scheduleTime: '', ...extra })

  it.each([
    ['ready and idle', { busy: false }, false, true],
    ['while another action is pending', { busy: true }, true, true],
    ['with a schedule time', { busy: false, state: state({ scheduleTime: '2030-01-01T10:00' }) }, false, false],
    ['with a schedule time while pending', { busy: true, state: state({ scheduleTime: '2030-01-01T10:00' }) }, true, true],
  ])('buttons %s', (_label, props, runDisabled, scheduleDisabled) => {
    const card = mountWith(AutomationScraperCapabilityCard, { capability: studios, state: state(), ...props })
    expect(card.get('[data-testid="scraper-run"]').attributes('disabled') !== undefined).toBe(runDisabled)
    expect(card.get('[data-testid="scraper-schedule"]').attributes('disabled') !== undefined).toBe(scheduleDisabled)
  })

  it('reports the run outcome and the scheduled run with a link to its detail', async () => {
    const card = mountWith(AutomationScraperCapabilityCard, {
      capability: studios, busy: false,
      state: state({ runState: 'success', message: 'Scrape run scheduled successfully.', latestRun: { id: 'r 1', status: 'pending', runAt: '2030-01-01T10:00:00.000Z' } }),
    })
    expect(card.get('[data-testid="scraper-message"]').text()).toBe('Scrape run scheduled successfully.')
    expect(card.get('[data-testid="scraper-run-state"]').text()).toBe('Success')
    const latest = card.get('[data-testid="scraper-latest-run"]')
    expect(latest.get('summary').text()).toMatch(/^Scheduled for: .*2030/)
    expect(latest.text()).toContain('Status: pending')
    expect(latest.getComponent(RouterLinkStub).props('to')).toBe('/automation/runs/r%201')
    await card.get('[data-testid="scraper-run"]').trigger('click')
    expect(card.emitted('run')).toHaveLength(1)
  })

  it('shows a target that cannot run in compact form: setup details open, no run or schedule', () => {
    const card = mountWith(AutomationScraperCapabilityCard, { capability: grackle, state: state(), compact: true, busy: false })
    expect(card.find('[data-testid="scraper-run"]').exists()).toBe(false)
    expect(card.find('[data-testid="scraper-schedule"]').exists()).toBe(false)
    expect(card.get('[data-testid="scraper-availability"]').text()).toBe('Unavailable')
    const details = card.get('details')
    expect(details.attributes('open')).toBeDefined()
    expect(details.text()).toContain('Setup details (2)')
    expect(details.text()).toContain('Enable GrackleHQ in job provider settings.')
  })
})

describe('scraped jobs card', () => {
  const job = (extra: Record<string, unknown>) => normalizeJob({
    id: 'j1', title: 'Gameplay Programmer', company: 'Blue Harbor', location: 'Oslo', postedDate: new Date().toISOString(), source: 'hitmarker',
    type: 'full-time', remote: true, ...extra,
  }) as Job

  it('lists a job with its persona, badges, two focus areas and the interview link', () => {
    const card = mountWith(AutomationScraperJobsCard, {
      loading: false,
      jobs: [job({ hybrid: true, enrichment: { summary: 'Systems-minded C++ engineer', interviewFocusAreas: ['ECS', 'Networking', 'Tools'] } })],
    })
    const row = card.get('[data-job="j1"]')
    expect(row.text()).toContain('Persona: Systems-minded C++ engineer')
    expect(row.text()).toContain('Remote')
    expect(row.text()).toContain('Hybrid')
    expect(row.text()).toContain('Networking')
    expect(row.text()).not.toContain('Tools')
    expect(row.text()).toContain('Blue Harbor · hitmarker · Oslo · Today')
    const links = row.findAllComponents(RouterLinkStub)
    expect(links.at(-1)!.props('to')).toEqual({ path: '/interview', query: { mode: 'job', job: 'j1', source: 'scraper' } })
  })

  it('asks for a scraper run when there are no jobs', () => {
    expect(mountWith(AutomationScraperJobsCard, { jobs: [], loading: false }).text())
      .toContain('No jobs found yet. Run the job scraper to populate interview targets.')
  })
})
