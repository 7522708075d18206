// The capability audit the stack answers: which automation capabilities can run here, what blocks the others and
// whether the browser runtime itself works. Read field by field (a capability without an id is dropped, a missing
// flag is false) and bounded, then worded through catalogue keys: the status and type badges, the issue lines, the
// action link and the one runtime warning.
import { asFiniteNumber, asString, isRecord } from '../../coerce'
import { ROUTE_PATHS, settingsSection } from '../../shell/routePaths'
import { isScrapeTarget, type ScrapeTarget } from './scrapeTargets'

const MAX_CAPABILITIES = 64
const MAX_ISSUES = 32
const MAX_RUNTIME_MESSAGE = 500

export interface CapabilityIssue {
  code: string
  portalId?: string
  portalName?: string
}

export interface CoverageFlags {
  manualRunAvailable: boolean
  scheduledRunAvailable: boolean
  runHistoryAvailable: boolean
  liveUpdatesAvailable: boolean
}

export interface Capability extends CoverageFlags {
  id: string
  name: string
  category: 'job_apply' | 'scrape'
  target?: ScrapeTarget
  configured: boolean
  enabled: boolean
  issues: CapabilityIssue[]
}

export interface RuntimeComponent {
  ok: boolean
  code?: string
  message?: string
}

export interface RuntimeStatus {
  ready: boolean
  node?: RuntimeComponent
  playwrightCore?: RuntimeComponent
  browser?: RuntimeComponent
}

export interface CapabilityAudit {
  summary: { total: number, configured: number, liveUpdatesAvailable: number }
  capabilities: Capability[]
  runtime?: RuntimeStatus
}

const flag = (value: unknown): boolean => value === true
const count = (value: unknown): number => asFiniteNumber(value) ?? 0
const text = (value: unknown): string | undefined => {
  const read = asString(value)
  return read === undefined || read.trim() === '' ? undefined : read
}

function readIssue(value: unknown): CapabilityIssue | undefined {
  if (!isRecord(value)) return undefined
  const code = text(value.code)
  if (code === undefined) return undefined
  return { code, portalId: text(value.portalId), portalName: text(value.portalName) }
}

function readCapability(value: unknown): Capability | undefined {
  if (!isRecord(value)) return undefined
  const id = text(value.id)
  if (id === undefined) return undefined
  const issues = Array.isArray(value.issues) ? value.issues.slice(0, MAX_ISSUES).map(readIssue).filter(issue => issue !== undefined) : []
  return {
    id,
    name: text(value.name) ?? id,
    category: value.category === 'job_apply' ? 'job_apply' : 'scrape',
    target: isScrapeTarget(value.target) ? value.target : undefined,
    configured: flag(value.configured),
    enabled: flag(value.enabled),
    issues,
    manualRunAvailable: flag(value.manualRunAvailable),
    scheduledRunAvailable: flag(value.scheduledRunAvailable),
    runHistoryAvailable: flag(value.runHistoryAvailable),
    liveUpdatesAvailable: flag(value.liveUpdatesAvailable),
  }
}

function readRuntimeComponent(value: unknown): RuntimeComponent | undefined {
  if (!isRecord(value)) return undefined
  return { ok: flag(value.ok), code: text(value.code), message: text(value.message)?.slice(0, MAX_RUNTIME_MESSAGE) }
}

function readRuntime(value: unknown): RuntimeStatus | undefined {
  if (!isRecord(value) || typeof value.ready !== 'boolean') return undefined
  return {
    ready: value.ready,
    node: readRuntimeComponent(value.node),
    playwrightCore: readRuntimeComponent(value.playwrightCore),
    browser: readRuntimeComponent(value.browser),
  }
}

/** The audit from the stack's answer; anything that is not a record reads as an empty audit. */
export function readCapabilityAudit(body: unknown): CapabilityAudit {
  const record = isRecord(body) ? body : {}
  const summary = isRecord(record.summary) ? record.summary : {}
  const list = Array.isArray(record.capabilities) ? record.capabilities.slice(0, MAX_CAPABILITIES) : []
  return {
    summary: { total: count(summary.total), configured: count(summary.configured), liveUpdatesAvailable: count(summary.liveUpdatesAvailable) },
    capabilities: list.map(readCapability).filter(capability => capability !== undefined),
    runtime: readRuntime(record.runtime),
  }
}

/** A catalogue key with the values it interpolates. */
export interface CatalogueText {
  key: string
  values?: Record<string, unknown>
}

const ISSUE_KEYS: Readonly<Record<string, string>> = {
  provider_settings_unavailable: 'automation.capabilities.issues.providerSettingsUnavailable',
  portal_configuration_missing: 'automation.capabilities.issues.portalConfigurationMissing',
  portal_disabled: 'automation.capabilities.issues.portalDisabled',
}

/** The line a setup issue reads as; any code not known here asks for the portal's fallback URL. */
export function issueText(issue: CapabilityIssue): CatalogueText {
  const portalId = issue.portalId ?? ''
  const portalName = issue.portalName ?? issue.portalId ?? ''
  return {
    key: Object.hasOwn(ISSUE_KEYS, issue.code) ? ISSUE_KEYS[issue.code]! : 'automation.capabilities.issues.fallbackUrlMissing',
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
  (capability.category === 'job_apply' ? 'automation.capabilities.types.jobApply' : 'automation.capabilities.types.scraper')

export function capabilityIcon(capability: Capability): 'IconBolt' | 'IconGlobe' | 'IconSearch' {
  if (capability.category === 'job_apply') return 'IconBolt'
  return capability.target === 'studios' ? 'IconGlobe' : 'IconSearch'
}

const FIXED_NAME_KEYS: Readonly<Record<string, string>> = {
  job_apply: 'automation.capabilities.names.jobApply',
  scrape_studios: 'automation.capabilities.names.studios',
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
    return { to: JOB_INTELLIGENCE_SETTINGS, labelKey: 'automation.capabilities.actions.fixSetup' }
  }
  if (capability.category === 'job_apply') return { to: ROUTE_PATHS.automationJobApply, labelKey: 'automation.capabilities.actions.openJobApply' }
  return { to: ROUTE_PATHS.automationScraper, labelKey: 'automation.capabilities.actions.openScraper' }
}

/** "Needs attention first" holds every capability with an issue; the rest are "Ready to run", configured or not. */
export function capabilityGroups(capabilities: readonly Capability[]): { needsAttention: Capability[], ready: Capability[] } {
  return {
    needsAttention: capabilities.filter(capability => capability.issues.length > 0),
    ready: capabilities.filter(capability => capability.issues.length === 0),
  }
}

export const COVERAGE_CHIPS: ReadonlyArray<{ flag: keyof CoverageFlags, labelKey: string, icon: string }> = [
  { flag: 'manualRunAvailable', labelKey: 'automation.capabilities.coverage.manual', icon: 'IconBolt' },
  { flag: 'scheduledRunAvailable', labelKey: 'automation.capabilities.coverage.scheduled', icon: 'IconRefresh' },
  { flag: 'runHistoryAvailable', labelKey: 'automation.capabilities.coverage.history', icon: 'IconDocumentText' },
  { flag: 'liveUpdatesAvailable', labelKey: 'automation.capabilities.coverage.live', icon: 'IconGlobe' },
]

const RUNTIME_COMPONENTS = ['node', 'playwrightCore', 'browser'] as const

const RUNTIME_CODE_KEYS: Readonly<Record<string, string>> = {
  node_missing: 'automation.runtime.codes.nodeMissing',
  node_too_old: 'automation.runtime.codes.nodeTooOld',
  playwright_missing: 'automation.runtime.codes.playwrightMissing',
  browser_missing: 'automation.runtime.codes.browserMissing',
  browser_launch_failed: 'automation.runtime.codes.browserLaunchFailed',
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
export function runtimeWarning(runtime: RuntimeStatus | undefined): RuntimeWarning | undefined {
  if (!runtime || runtime.ready) return undefined
  const failing = RUNTIME_COMPONENTS.map(name => runtime[name]).find(component => component !== undefined && !component.ok)
  const code = failing?.code
  return {
    key: code !== undefined && Object.hasOwn(RUNTIME_CODE_KEYS, code) ? RUNTIME_CODE_KEYS[code]! : 'automation.runtime.codes.unknown',
    detail: failing?.message,
  }
}
