import { describe, expect, it } from 'vitest'
import {
  capabilityGroups, capabilityIcon, capabilityLink, capabilityName, capabilityStatus, issueText, runtimeWarning,
} from '~/utils/pages/automation/capabilityWording'
import { readCapabilityAudit, type Capability } from '~/utils/records/runs/capabilityAudit'

const capability = (overrides: Partial<Capability> = {}): Capability => ({
  id: 'scrape_jobs_hitmarker',
  name: 'Hitmarker',
  category: 'scrape',
  target: 'jobs_hitmarker',
  configured: false,
  enabled: true,
  issues: [],
  manualRunAvailable: true,
  scheduledRunAvailable: true,
  runHistoryAvailable: true,
  liveUpdatesAvailable: true,
  ...overrides,
})

describe('capability wording', () => {
  it.each([
    [{ code: 'provider_settings_unavailable' }, 'providerSettingsUnavailable', { portalId: '', portalName: '' }],
    [{ code: 'portal_configuration_missing', portalId: 'grackle' }, 'portalConfigurationMissing', { portalId: 'grackle', portalName: 'grackle' }],
    [{ code: 'portal_disabled', portalId: 'grackle', portalName: 'GrackleHQ' }, 'portalDisabled', { portalId: 'grackle', portalName: 'GrackleHQ' }],
    [{ code: 'portal_fallback_url_missing', portalName: 'Hitmarker' }, 'fallbackUrlMissing', { portalId: '', portalName: 'Hitmarker' }],
    // An unknown code asks for the fallback URL, with the portal id standing in for a missing name.
    [{ code: 'something_new', portalId: 'pocketgamer' }, 'fallbackUrlMissing', { portalId: 'pocketgamer', portalName: 'pocketgamer' }],
    [{ code: 'toString' }, 'fallbackUrlMissing', { portalId: '', portalName: '' }],
  ])('issue %o reads as %s', (issue, key, values) => {
    expect(issueText(issue)).toEqual({ key: `automationReadiness.capabilities.issues.${key}`, values })
  })

  it.each([
    ['configured', capability({ configured: true, issues: [{ code: 'x' }] }), 'available'],
    ['not configured with an issue', capability({ issues: [{ code: 'portal_disabled' }] }), 'needsConfig'],
    ['not configured without issues', capability(), 'unavailable'],
  ])('a capability %s shows %s', (_label, input, status) => {
    expect(capabilityStatus(input)).toBe(status)
  })

  it.each([
    ['a scraper with issues', capability({ issues: [{ code: 'x' }] }), '/settings?section=jobIntelligence', 'fixSetup'],
    ['a scraper without issues', capability(), '/automation/scraper', 'openScraper'],
    ['job apply, even with issues', capability({ id: 'job_apply', category: 'job_apply', target: undefined, issues: [{ code: 'x' }] }), '/automation/job-apply', 'openJobApply'],
  ])('%s links to %s', (_label, input, to, label) => {
    expect(capabilityLink(input)).toEqual({ to, labelKey: `automationReadiness.capabilities.actions.${label}` })
  })

  it.each([
    [capability({ id: 'job_apply', category: 'job_apply', target: undefined }), 'IconBolt'],
    [capability({ target: 'studios' }), 'IconGlobe'],
    [capability({ target: 'jobs_grackle' }), 'IconSearch'],
    [capability({ target: undefined }), 'IconSearch'],
  ])('icon of %o is %s', (input, icon) => {
    expect(capabilityIcon(input)).toBe(icon)
  })

  it('names job apply and the studio scraper from the catalogue, any other by the stack', () => {
    const t = (key: string) => `<${key}>`
    expect(capabilityName(capability({ id: 'job_apply', name: 'whatever' }), t)).toBe('<automationReadiness.capabilities.names.jobApply>')
    expect(capabilityName(capability({ id: 'scrape_studios', name: 'whatever' }), t)).toBe('<automationReadiness.capabilities.names.studios>')
    expect(capabilityName(capability({ name: 'PocketGamer Jobs' }), t)).toBe('PocketGamer Jobs')
  })

  it('groups by issues alone: an unconfigured capability without issues is ready to run', () => {
    const blocked = capability({ id: 'a', issues: [{ code: 'portal_disabled' }] })
    const unconfigured = capability({ id: 'b' })
    const ready = capability({ id: 'c', configured: true })
    const groups = capabilityGroups([blocked, unconfigured, ready])
    expect(groups.needsAttention.map(c => c.id)).toEqual(['a'])
    expect(groups.ready.map(c => c.id)).toEqual(['b', 'c'])
  })
})

describe('runtime warning', () => {
  const ok = { ok: true }
  it.each([
    ['a ready runtime', { ready: true, node: ok, playwrightCore: ok, browser: ok }, undefined],
    ['no runtime report', undefined, undefined],
    ['Node missing, before the browser', { ready: false, node: { ok: false, code: 'node_missing', message: 'Install Node 22' }, browser: { ok: false, code: 'browser_missing' } },
      { key: 'automationReadiness.runtime.codes.nodeMissing', detail: 'Install Node 22' }],
    ['an old Node', { ready: false, node: { ok: false, code: 'node_too_old' } }, { key: 'automationReadiness.runtime.codes.nodeTooOld', detail: undefined }],
    ['no playwright-core', { ready: false, node: ok, playwrightCore: { ok: false, code: 'playwright_missing', message: 'npm ci' } },
      { key: 'automationReadiness.runtime.codes.playwrightMissing', detail: 'npm ci' }],
    ['a browser that does not start', { ready: false, node: ok, playwrightCore: ok, browser: { ok: false, code: 'browser_launch_failed', message: 'exit 127' } },
      { key: 'automationReadiness.runtime.codes.browserLaunchFailed', detail: 'exit 127' }],
    ['an unknown code', { ready: false, node: ok, playwrightCore: ok, browser: { ok: false, code: 'gpu_on_fire', message: 'm' } }, { key: 'automationReadiness.runtime.codes.unknown', detail: 'm' }],
    ['not ready with every part ok', { ready: false, node: ok, playwrightCore: ok, browser: ok }, { key: 'automationReadiness.runtime.codes.unknown', detail: undefined }],
  ])('%s', (_label, runtime, warning) => {
    expect(runtimeWarning(readCapabilityAudit({ capabilities: [], runtime })?.runtime)).toEqual(warning)
  })

  it('bounds the stack message it shows', () => {
    const audit = readCapabilityAudit({ capabilities: [], runtime: { ready: false, node: { ok: false, code: 'node_missing', message: 'x'.repeat(5000) } } })
    expect(runtimeWarning(audit?.runtime)?.detail).toHaveLength(500)
  })
})
