// How the capability audit reads on the hub and the scraper page: the status and type badges, the issue lines, the
// action link, the coverage chips and the one warning shown when the browser runtime cannot run here.
import type { Capability, CapabilityIssue, RuntimeReadiness } from '../../records/runs/capabilityAudit'
import { ROUTE_PATHS, settingsSection } from '../../shell/routePaths'

export type CoverageFlag = 'manualRunAvailable' | 'scheduledRunAvailable' | 'runHistoryAvailable' | 'liveUpdatesAvailable'

const MAX_RUNTIME_MESSAGE = 500

/** A catalogue key with the values it interpolates. */
export interface CatalogueText {
  key: string
  values?: Record<string, unknown>
}

const ISSUE_KEYS: Readonly<Record<string, string>> = {
  provider_settings_unavailable: 'automationReadiness.capabilities.issues.providerSettingsUnavailable',
  portal_configuration_missing: 'automationReadiness.capabilities.issues.portalConfigurationMissing',
  portal_disabled: 'automationReadiness.capabilities.issues.portalDisabled',
}

/** The line a setup issue reads as; any code not known here asks for the portal's fallback URL. */
export function issueText(issue: CapabilityIssue): CatalogueText {
  const portalId = issue.portalId ?? ''
  const portalName = issue.portalName ?? issue.portalId ?? ''
  return {
    key: Object.hasOwn(ISSUE_KEYS, issue.code) ? ISSUE_KEYS[issue.code]! : 'automationReadiness.capabilities.issues.fallbackUrlMissing',
    values: { portalId, portalName },
  }
}

export type CapabilityStatus = 'available' | 'needsConfig' | 'unavailable'

export const CAPABILITY_STATUS_BADGE: Readonly<Record<CapabilityStatus, string>> = {
  available: 'badge-success',
  needsConfig: 'badge-warning',
  unavailable: 'badge-error',
}

/** The hub's status: a capability that cannot run is "Needs Config" only when it names what to set up. */
export function capabilityStatus(capability: Capability): CapabilityStatus {
  if (capability.configured) return 'available'
  return capability.issues.length > 0 ? 'needsConfig' : 'unavailable'
}

export const capabilityTypeKey = (capability: Capability): string =>
  (capability.category === 'job_apply' ? 'automationReadiness.capabilities.types.jobApply' : 'automationReadiness.capabilities.types.scraper')

export function capabilityIcon(capability: Capability): 'IconBolt' | 'IconGlobe' | 'IconSearch' {
  if (capability.category === 'job_apply') return 'IconBolt'
  return capability.target === 'studios' ? 'IconGlobe' : 'IconSearch'
}

const FIXED_NAME_KEYS: Readonly<Record<string, string>> = {
  job_apply: 'automationReadiness.capabilities.names.jobApply',
  scrape_studios: 'automationReadiness.capabilities.names.studios',
}

/** Job apply and the studio scraper have fixed names; every other capability shows the name the stack sends. */
export function capabilityName(capability: Capability, t: (key: string) => string): string {
  return Object.hasOwn(FIXED_NAME_KEYS, capability.id) ? t(FIXED_NAME_KEYS[capability.id]!) : capability.name
}

export interface CapabilityLink {
  to: string
  labelKey: string
}

export const JOB_INTELLIGENCE_SETTINGS = settingsSection('jobIntelligence')

export function capabilityLink(capability: Capability): CapabilityLink {
  if (capability.category === 'scrape' && capability.issues.length > 0) {
    return { to: JOB_INTELLIGENCE_SETTINGS, labelKey: 'automationReadiness.capabilities.actions.fixSetup' }
  }
  if (capability.category === 'job_apply') return { to: ROUTE_PATHS.automationJobApply, labelKey: 'automationReadiness.capabilities.actions.openJobApply' }
  return { to: ROUTE_PATHS.automationScraper, labelKey: 'automationReadiness.capabilities.actions.openScraper' }
}

/** "Needs attention first" holds every capability with an issue; the rest are "Ready to run", configured or not. */
export function capabilityGroups(capabilities: readonly Capability[]): { needsAttention: Capability[], ready: Capability[] } {
  return {
    needsAttention: capabilities.filter(capability => capability.issues.length > 0),
    ready: capabilities.filter(capability => capability.issues.length === 0),
  }
}

export const COVERAGE_CHIPS: ReadonlyArray<{ flag: CoverageFlag, labelKey: string, icon: string }> = [
  { flag: 'manualRunAvailable', labelKey: 'automationReadiness.capabilities.coverage.manual', icon: 'IconBolt' },
  { flag: 'scheduledRunAvailable', labelKey: 'automationReadiness.capabilities.coverage.scheduled', icon: 'IconRefresh' },
  { flag: 'runHistoryAvailable', labelKey: 'automationReadiness.capabilities.coverage.history', icon: 'IconDocumentText' },
  { flag: 'liveUpdatesAvailable', labelKey: 'automationReadiness.capabilities.coverage.live', icon: 'IconGlobe' },
]

const RUNTIME_COMPONENTS = ['node', 'playwrightCore', 'browser'] as const

const RUNTIME_CODE_KEYS: Readonly<Record<string, string>> = {
  node_missing: 'automationReadiness.runtime.codes.nodeMissing',
  node_too_old: 'automationReadiness.runtime.codes.nodeTooOld',
  playwright_missing: 'automationReadiness.runtime.codes.playwrightMissing',
  browser_missing: 'automationReadiness.runtime.codes.browserMissing',
  browser_launch_failed: 'automationReadiness.runtime.codes.browserLaunchFailed',
}

export interface RuntimeWarning {
  /** Catalogue key of the warning, chosen by the failing component's code. */
  key: string
  /** The stack's own message, naming the fix. */
  detail?: string
}

/**
 * The one warning shown when browser automation cannot run here: the first failing component (Node, then
 * playwright-core, then the browser, the order in which each needs the one before) picks the text. Nothing when
 * the runtime is ready or not reported.
 */
export function runtimeWarning(runtime: RuntimeReadiness | undefined): RuntimeWarning | undefined {
  if (!runtime || runtime.ready) return undefined
  const failing = RUNTIME_COMPONENTS.map(name => runtime[name]).find(component => component !== undefined && !component.ok)
  const code = failing?.code
  return {
    key: code !== undefined && Object.hasOwn(RUNTIME_CODE_KEYS, code) ? RUNTIME_CODE_KEYS[code]! : 'automationReadiness.runtime.codes.unknown',
    detail: failing?.message?.slice(0, MAX_RUNTIME_MESSAGE),
  }
}
