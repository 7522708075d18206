// The capability audit the hub and the scraper page read: which automations can run here, what blocks the others,
// and whether the browser runtime itself works. Members keep the stack's names; a wrong-typed one reads as its empty
// value, so a page never trips over a half-filled answer.
import { asString, isRecord } from '../../coerce'

export const SCRAPE_TARGETS = [
  'studios', 'jobs_hitmarker', 'jobs_grackle', 'jobs_workwithindies', 'jobs_remotegamejobs', 'jobs_gamesjobsdirect',
  'jobs_pocketgamer',
] as const
export type ScrapeTarget = (typeof SCRAPE_TARGETS)[number]

export interface CapabilityIssue {
  code: string
  portalId?: string
  portalName?: string
}

export interface Capability {
  id: string
  name: string
  category: 'job_apply' | 'scrape'
  target?: ScrapeTarget
  configured: boolean
  enabled: boolean
  issues: CapabilityIssue[]
  manualRunAvailable: boolean
  scheduledRunAvailable: boolean
  runHistoryAvailable: boolean
  liveUpdatesAvailable: boolean
}

export interface RuntimeComponent {
  ok: boolean
  path: string
  version?: string
  code?: string
  message?: string
}

export interface RuntimeReadiness {
  ready: boolean
  checkedAt: string
  node: RuntimeComponent
  playwrightCore: RuntimeComponent
  browser: RuntimeComponent
}

export interface CapabilityAudit {
  summary: { total: number, configured: number, liveUpdatesAvailable: number }
  capabilities: Capability[]
  runtime?: RuntimeReadiness
}

const flag = (value: unknown) => value === true
const figure = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : 0)
const optionalText = <K extends string>(name: K, value: unknown): Partial<Record<K, string>> => {
  const text = asString(value)
  return text === undefined ? {} : ({ [name]: text } as Record<K, string>)
}

function readIssue(value: unknown): CapabilityIssue[] {
  if (!isRecord(value)) return []
  const code = asString(value.code)
  if (code === undefined) return []
  return [{ code, ...optionalText('portalId', value.portalId), ...optionalText('portalName', value.portalName) }]
}

function readCapability(value: unknown): Capability[] {
  if (!isRecord(value)) return []
  const id = asString(value.id)
  const category = value.category === 'job_apply' || value.category === 'scrape' ? value.category : undefined
  if (id === undefined || category === undefined) return []
  const target = (SCRAPE_TARGETS as readonly unknown[]).includes(value.target) ? (value.target as ScrapeTarget) : undefined
  return [{
    id,
    name: asString(value.name) ?? id,
    category,
    ...(target ? { target } : {}),
    configured: flag(value.configured),
    enabled: flag(value.enabled),
    issues: Array.isArray(value.issues) ? value.issues.flatMap(readIssue) : [],
    manualRunAvailable: flag(value.manualRunAvailable),
    scheduledRunAvailable: flag(value.scheduledRunAvailable),
    runHistoryAvailable: flag(value.runHistoryAvailable),
    liveUpdatesAvailable: flag(value.liveUpdatesAvailable),
  }]
}

function readComponent(value: unknown): RuntimeComponent {
  const record = isRecord(value) ? value : {}
  return {
    ok: flag(record.ok),
    path: typeof record.path === 'string' ? record.path : '',
    ...optionalText('version', record.version),
    ...optionalText('code', record.code),
    ...optionalText('message', record.message),
  }
}

function readRuntime(value: unknown): RuntimeReadiness | undefined {
  if (!isRecord(value) || typeof value.ready !== 'boolean') return undefined
  return {
    ready: value.ready,
    checkedAt: typeof value.checkedAt === 'string' ? value.checkedAt : '',
    node: readComponent(value.node),
    playwrightCore: readComponent(value.playwrightCore),
    browser: readComponent(value.browser),
  }
}

/** The audit, or undefined for an answer that is not a record with a capability list. */
export function readCapabilityAudit(body: unknown): CapabilityAudit | undefined {
  if (!isRecord(body) || !Array.isArray(body.capabilities)) return undefined
  const summary = isRecord(body.summary) ? body.summary : {}
  const runtime = readRuntime(body.runtime)
  return {
    summary: {
      total: figure(summary.total),
      configured: figure(summary.configured),
      liveUpdatesAvailable: figure(summary.liveUpdatesAvailable),
    },
    capabilities: body.capabilities.flatMap(readCapability),
    ...(runtime ? { runtime } : {}),
  }
}
