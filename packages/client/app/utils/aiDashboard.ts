// What the AI dashboard shows: the usage figures, the provider list, the active provider and model, the badges and
// the preference it saves.
import { asFiniteNumber, isRecord } from './coerce'
import {
  AI_PROVIDER_CATALOG, AI_PURPOSES, chatRoutingPreference, defaultProviderModel, isAiProviderId, providerConfigured,
  providerDisplayList, type AiProviderId, type AiPurpose, type AiSettingsView, type ProviderDisplayEntry,
} from './records/settings/aiProviders'

export interface UsageFigures {
  totalRequests: number
  successRate: number
  /** The measured mean in seconds with one decimal; undefined when the reply carries none. */
  averageResponseSeconds?: number
  sessions: number
}

const count = (value: unknown) => asFiniteNumber(value) ?? 0

export function usageFigures(usage: unknown): UsageFigures {
  const body = isRecord(usage) ? usage : {}
  const totalRequests = count(body.totalMessages)
  const user = count(body.userMessages)
  const assistant = count(body.assistantMessages)
  const successRate = user > 0 ? Math.round((assistant / user) * 100) : totalRequests > 0 ? 100 : 0
  const figures: UsageFigures = { totalRequests, successRate, sessions: count(body.sessions) }
  const averageMs = asFiniteNumber(body.averageResponseMs)
  if (averageMs !== undefined && averageMs >= 0) figures.averageResponseSeconds = Math.round(averageMs / 100) / 10
  return figures
}

/** "1.4" for a measured mean, "0" without one. */
export const formatResponseSeconds = (seconds: number | undefined) => (seconds === undefined ? '0' : seconds.toFixed(1))

export interface UsageBreakdownRow {
  provider: string
  model: string
  purpose: string
  requests: number
  failures: number
  inputTokens: number
  outputTokens: number
  estimated: boolean
  averageLatencyMs?: number
}

// A bounded table: the stack groups by day, provider, model and purpose, so a month fits well inside this.
export const MAX_BREAKDOWN_ROWS = 200

export function usageBreakdown(usage: unknown): UsageBreakdownRow[] {
  const rows = isRecord(usage) && Array.isArray(usage.breakdown) ? usage.breakdown : []
  const read: UsageBreakdownRow[] = []
  for (const row of rows) {
    if (read.length >= MAX_BREAKDOWN_ROWS) break
    if (!isRecord(row) || typeof row.provider !== 'string' || row.provider === '') continue
    const entry: UsageBreakdownRow = {
      provider: row.provider,
      model: typeof row.model === 'string' ? row.model : '',
      purpose: typeof row.purpose === 'string' ? row.purpose : '',
      requests: count(row.requests),
      failures: count(row.failures),
      inputTokens: count(row.inputTokens),
      outputTokens: count(row.outputTokens),
      estimated: count(row.estimatedRequests) > 0,
    }
    const latency = asFiniteNumber(row.averageLatencyMs)
    if (latency !== undefined && latency >= 0) entry.averageLatencyMs = latency
    read.push(entry)
  }
  return read
}

/** The reply's providers with known ids, read by the display rule; all five from the flags when it has none. */
export function dashboardProviders(settings: AiSettingsView | null | undefined, modelsReply: unknown): ProviderDisplayEntry[] {
  const received = isRecord(modelsReply) && Array.isArray(modelsReply.providers) ? modelsReply.providers : []
  const listed = new Set(received.filter(isRecord).map(item => item.id).filter(isAiProviderId))
  const all = providerDisplayList(settings, received)
  const fromReply = all.filter(entry => listed.has(entry.id))
  return fromReply.length > 0 ? fromReply : all
}

export function activeProvider(settings: AiSettingsView | null | undefined, providers: ProviderDisplayEntry[]): AiProviderId {
  const routed = chatRoutingPreference(settings, 'chat').provider
  if (providers.some(entry => entry.id === routed)) return routed
  return providers[0]?.id ?? 'local'
}

export function activeModel(settings: AiSettingsView | null | undefined, provider: AiProviderId, providers: ProviderDisplayEntry[]): string {
  const listed = providers.find(entry => entry.id === provider)?.models ?? []
  return defaultProviderModel(settings, provider, listed) || listed[0] || AI_PROVIDER_CATALOG[provider].modelHints[0] || ''
}

export interface ProviderBadge {
  labelKey: string
  tone: 'success' | 'warning' | 'error' | 'neutral'
}

const HEALTH_TONES = { healthy: 'success', degraded: 'warning', down: 'error', unconfigured: 'neutral' } as const

export function providerBadge(entry: ProviderDisplayEntry, configured: boolean): ProviderBadge {
  if (!configured) return { labelKey: 'aiDashboard.badges.notConfigured', tone: 'warning' }
  if (!entry.available) return { labelKey: 'aiDashboard.badges.unavailable', tone: 'neutral' }
  return { labelKey: `aiDashboard.badges.${entry.health}`, tone: HEALTH_TONES[entry.health] }
}

export const isProviderConfigured = (settings: AiSettingsView | null | undefined, id: AiProviderId) => providerConfigured(id, settings)

/**
 * The settings write of "Save Preference": the stored routing (every purpose to the selection when there is none)
 * with chat set to the selection, and the selection as the preferred provider and model. Nothing without both.
 */
export function preferenceUpdate(settings: AiSettingsView | null | undefined, provider: AiProviderId | '', model: string): Record<string, unknown> | undefined {
  const chosenModel = model.trim()
  if (provider === '' || chosenModel === '') return undefined
  const routing: Partial<Record<AiPurpose, { provider: AiProviderId, model?: string }>> = {}
  for (const purpose of AI_PURPOSES) {
    const stored = settings?.aiRouting?.[purpose]
    routing[purpose] = stored ? { ...stored } : { provider }
  }
  routing.chat = { provider, model: chosenModel }
  return { aiRouting: routing, preferredProvider: provider, preferredModel: chosenModel }
}

/** The settings fields that hold each cloud provider's stored credential (the record carries them masked). */
const CREDENTIAL_FIELDS = {
  gemini: 'geminiApiKey', claude: 'claudeApiKey', openai: 'openaiApiKey', huggingface: 'huggingfaceToken',
} as const

export interface ConnectionTestRequest {
  provider: AiProviderId
  key: string
  model?: string
}

/**
 * What "Test Connection" sends: for `local` the endpoint and configured model, for a cloud provider the credential
 * the settings record holds. Undefined when a cloud provider has none, so nothing is sent.
 */
export function connectionTestRequest(
  settings: (AiSettingsView & Partial<Record<(typeof CREDENTIAL_FIELDS)[keyof typeof CREDENTIAL_FIELDS], string>>) | null | undefined,
  provider: AiProviderId,
  local: { endpoint: string, configuredModel: string },
): ConnectionTestRequest | undefined {
  if (provider === 'local') return local.configuredModel ? { provider, key: local.endpoint, model: local.configuredModel } : { provider, key: local.endpoint }
  const key = settings?.[CREDENTIAL_FIELDS[provider]]?.trim() ?? ''
  return key === '' ? undefined : { provider, key }
}
