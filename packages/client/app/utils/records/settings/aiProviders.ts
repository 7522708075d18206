// The AI provider catalogue, the routable purposes, the local endpoint rule and the values derived from them.
import { asString, isRecord, pickAllowed } from '../../coerce'

export const AI_PROVIDER_IDS = ['local', 'gemini', 'claude', 'openai', 'huggingface'] as const
export type AiProviderId = (typeof AI_PROVIDER_IDS)[number]
export const DEFAULT_AI_PROVIDER: AiProviderId = 'local'

export const AI_PURPOSES = [
  'chat', 'interviewQuestions', 'interviewFeedback', 'resume', 'coverLetter', 'emailResponse', 'jobMatch',
  'scrapeEnrichment', 'automationFieldMapping',
] as const
export type AiPurpose = (typeof AI_PURPOSES)[number]

export const PROVIDER_DIAGNOSTIC_CODES = [
  'healthy', 'unconfigured', 'unreachable', 'empty-model-list', 'invalid-model', 'timeout', 'error',
] as const
export type ProviderDiagnosticCode = (typeof PROVIDER_DIAGNOSTIC_CODES)[number]

export const DEFAULT_LOCAL_ENDPOINT = 'http://localhost:11434/v1'

export interface AiProviderCatalogEntry {
  id: AiProviderId
  nameKey: string
  descriptionKey: string
  icon: AiProviderId
  requiresCredential: boolean
  modelHints: readonly string[]
}

const entry = (id: AiProviderId, requiresCredential: boolean, modelHints: string[]): AiProviderCatalogEntry => ({
  id,
  nameKey: `aiProviderCatalog.${id}.name`,
  descriptionKey: `aiProviderCatalog.${id}.description`,
  icon: id,
  requiresCredential,
  modelHints,
})

export const AI_PROVIDER_CATALOG: Readonly<Record<AiProviderId, AiProviderCatalogEntry>> = {
  local: entry('local', false, ['llama3.2', 'granite-code', 'mistral']),
  gemini: entry('gemini', true, ['gemini-2.0-flash-exp', 'gemini-1.5-pro', 'gemini-1.5-flash']),
  claude: entry('claude', true, ['claude-opus-5', 'claude-sonnet-5', 'claude-haiku-4-5-20251001']),
  openai: entry('openai', true, ['gpt-4o', 'gpt-4o-mini', 'gpt-4-turbo']),
  huggingface: entry('huggingface', false, ['Qwen/Qwen2.5-7B-Instruct', 'mistralai/Mistral-7B-Instruct-v0.3', 'HuggingFaceTB/SmolLM3-3B']),
}

export const isAiProviderId = (value: unknown): value is AiProviderId => pickAllowed(value, AI_PROVIDER_IDS) !== undefined

const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]'])
const BARE_LOCAL_ADDRESSES = new Set(['http://localhost:11434', 'http://127.0.0.1:11434'])

/**
 * The local model endpoint must stay on this machine: http(s), no credentials, a loopback host. The bare
 * default-port addresses mean the default endpoint. Returns the canonical form without a trailing slash.
 */
export function normalizeLocalEndpoint(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined
  const trimmed = value.trim().replace(/\/+$/, '')
  if (trimmed === '') return undefined
  const candidate = BARE_LOCAL_ADDRESSES.has(trimmed) ? DEFAULT_LOCAL_ENDPOINT : trimmed
  let url: URL
  try {
    url = new URL(candidate)
  }
  catch {
    return undefined
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return undefined
  if (url.username !== '' || url.password !== '') return undefined
  if (!LOOPBACK_HOSTS.has(url.hostname)) return undefined
  return url.toString().replace(/\/+$/, '')
}

export interface ProviderDiagnostic {
  provider: AiProviderId
  code: ProviderDiagnosticCode
  checkedAt: string
  endpoint?: string
  selectedModel?: string
  message?: string
  availableModels: string[]
}

export interface ProviderTestResult {
  valid: boolean
  provider?: string
  diagnosticCode?: ProviderDiagnosticCode
  message?: string
  availableModels?: string[]
  selectedModel?: string
}

/** The answer of a provider test; anything unusable reads as invalid with the `error` code. */
export function readProviderTestResult(body: unknown): ProviderTestResult {
  if (!isRecord(body) || typeof body.valid !== 'boolean') return { valid: false, diagnosticCode: 'error' }
  const result: ProviderTestResult = { valid: body.valid }
  if (typeof body.provider === 'string') result.provider = body.provider
  const code = pickAllowed(body.diagnosticCode, PROVIDER_DIAGNOSTIC_CODES)
  if (code) result.diagnosticCode = code
  if (typeof body.message === 'string') result.message = body.message
  if (Array.isArray(body.availableModels)) result.availableModels = body.availableModels.filter((m): m is string => typeof m === 'string')
  if (typeof body.selectedModel === 'string') result.selectedModel = body.selectedModel
  return result
}

/** The fields of the settings record the derived values read. */
export interface AiSettingsView {
  localModelEndpoint?: string
  localModelName?: string
  preferredProvider?: AiProviderId
  preferredModel?: string
  aiRouting?: Partial<Record<AiPurpose, { provider: AiProviderId, model?: string }>>
  providerDiagnostics?: Partial<Record<AiProviderId, ProviderDiagnostic>>
  hasGeminiKey?: boolean
  hasOpenaiKey?: boolean
  hasClaudeKey?: boolean
  hasHuggingfaceToken?: boolean
  hasLocalKey?: boolean
}

const nonBlank = (value: unknown) => typeof value === 'string' && value.trim() !== ''

function localConfigured(settings: AiSettingsView): boolean {
  return typeof settings.hasLocalKey === 'boolean' ? settings.hasLocalKey : nonBlank(settings.localModelEndpoint)
}

/** True when neither a healthy local model nor any cloud credential is usable. */
export function isAiConfigurationIncomplete(settings: AiSettingsView | null | undefined): boolean {
  if (!settings) return false
  const localDiagnostic = settings.providerDiagnostics?.local
  const localUsable = localConfigured(settings) && (!localDiagnostic || localDiagnostic.code === 'healthy')
  const cloudUsable = settings.hasGeminiKey === true || settings.hasOpenaiKey === true
    || settings.hasClaudeKey === true || settings.hasHuggingfaceToken === true
  return !localUsable && !cloudUsable
}

/** Provider and model for one purpose; only `chat` falls back to the preferred model. */
export function chatRoutingPreference(settings: AiSettingsView | null | undefined, purpose: AiPurpose = 'chat'): { provider: AiProviderId, model: string } {
  const route = settings?.aiRouting?.[purpose]
  const provider = isAiProviderId(route?.provider) ? route.provider : isAiProviderId(settings?.preferredProvider) ? settings.preferredProvider : DEFAULT_AI_PROVIDER
  const routed = typeof route?.model === 'string' ? route.model.trim() : ''
  const model = routed !== '' ? routed : purpose === 'chat' && typeof settings?.preferredModel === 'string' ? settings.preferredModel.trim() : ''
  return { provider, model }
}

export interface LocalProviderInput {
  endpoint?: string | null
  model?: string | null
  diagnostic?: ProviderDiagnostic | null
  testResult?: ProviderTestResult | null
}

export interface LocalProviderState {
  endpoint: string
  configuredModel: string
  availableModels: string[]
  selectedModel: string
  diagnosticCode: ProviderDiagnosticCode
  message?: string
  isHealthy: boolean
}

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '')

/** The local provider as a form shows it: endpoint, models to offer, the chosen model and its health. */
export function localProviderState(settings: AiSettingsView | null | undefined, input: LocalProviderInput = {}): LocalProviderState {
  const explicitEndpoint = trimmed(input.endpoint)
  const endpoint = (explicitEndpoint !== '' ? explicitEndpoint : trimmed(settings?.localModelEndpoint)) || DEFAULT_LOCAL_ENDPOINT
  const explicitModel = trimmed(input.model)
  const configuredModel = explicitModel !== '' ? explicitModel : trimmed(settings?.localModelName)
  const diagnostic = input.diagnostic === undefined ? settings?.providerDiagnostics?.local : input.diagnostic ?? undefined
  const test = input.testResult ?? undefined

  const candidates = [
    test?.selectedModel, ...(test?.availableModels ?? []),
    diagnostic?.selectedModel, ...(diagnostic?.availableModels ?? []),
    ...AI_PROVIDER_CATALOG.local.modelHints,
  ]
  const availableModels: string[] = []
  for (const candidate of candidates) {
    const name = trimmed(candidate)
    if (name !== '' && !availableModels.includes(name)) availableModels.push(name)
  }
  const selectedModel = configuredModel || trimmed(test?.selectedModel) || trimmed(diagnostic?.selectedModel) || availableModels[0] || ''
  const diagnosticCode: ProviderDiagnosticCode = test
    ? (test.valid ? 'healthy' : test.diagnosticCode ?? 'error')
    : diagnostic?.code ?? 'unconfigured'
  const message = asString(test?.message) ?? asString(diagnostic?.message)
  return { endpoint, configuredModel, availableModels, selectedModel, diagnosticCode, message, isHealthy: diagnosticCode === 'healthy' }
}

export type ProviderHealth = 'healthy' | 'degraded' | 'down' | 'unconfigured'
const PROVIDER_HEALTH = ['healthy', 'degraded', 'down', 'unconfigured'] as const

export interface ProviderDisplayEntry {
  id: AiProviderId
  available: boolean
  health: ProviderHealth
  models: string[]
}

/** Whether the provider's credential (for `local`: its endpoint) is stored, by the settings' flags. */
export function providerConfigured(id: AiProviderId, settings: AiSettingsView | null | undefined): boolean {
  switch (id) {
    case 'local': return settings ? localConfigured(settings) : false
    case 'gemini': return settings?.hasGeminiKey === true
    case 'claude': return settings?.hasClaudeKey === true
    case 'openai': return settings?.hasOpenaiKey === true
    case 'huggingface': return settings?.hasHuggingfaceToken === true
  }
}

/**
 * The providers in display order with availability from the key flags, replaced entry by entry by a list the
 * stack sent (`providers`: records with `id`, `available`, `health`, `models`).
 */
export function providerDisplayList(settings: AiSettingsView | null | undefined, received?: unknown): ProviderDisplayEntry[] {
  const fromStack = new Map<AiProviderId, Record<string, unknown>>()
  if (Array.isArray(received)) {
    for (const item of received) {
      if (isRecord(item) && isAiProviderId(item.id) && !fromStack.has(item.id)) fromStack.set(item.id, item)
    }
  }
  return AI_PROVIDER_IDS.map((id) => {
    const hints = [...AI_PROVIDER_CATALOG[id].modelHints]
    const flagged = providerConfigured(id, settings)
    const given = fromStack.get(id)
    if (!given) return { id, available: flagged, health: flagged ? 'degraded' : 'unconfigured', models: hints }
    const available = typeof given.available === 'boolean' ? given.available : flagged
    const health = pickAllowed(given.health, PROVIDER_HEALTH) ?? (available ? 'healthy' : 'unconfigured')
    const models = Array.isArray(given.models) ? given.models.filter((m): m is string => typeof m === 'string') : []
    return { id, available, health, models: models.length > 0 ? models : hints }
  })
}

/**
 * The models a provider's model picker offers, first occurrence kept: chat's routed model when chat goes to this
 * provider, the preferred model when it is the preferred provider, its diagnostic's selected and listed models, the
 * extra values, then the catalogue hints.
 */
export function providerModelOptions(settings: AiSettingsView | null | undefined, provider: AiProviderId, extras: readonly string[] = []): string[] {
  const chat = chatRoutingPreference(settings, 'chat')
  const diagnostic = settings?.providerDiagnostics?.[provider]
  const candidates = [
    chat.provider === provider ? chat.model : undefined,
    settings?.preferredProvider === provider ? settings.preferredModel : undefined,
    diagnostic?.selectedModel, ...(diagnostic?.availableModels ?? []),
    ...extras,
    ...AI_PROVIDER_CATALOG[provider].modelHints,
  ]
  const options: string[] = []
  for (const candidate of candidates) {
    const name = trimmed(candidate)
    if (name !== '' && !options.includes(name)) options.push(name)
  }
  return options
}

/** Chat's routed model when chat goes to this provider, else the first model option, else empty. */
export function defaultProviderModel(settings: AiSettingsView | null | undefined, provider: AiProviderId, extras: readonly string[] = []): string {
  const chat = chatRoutingPreference(settings, 'chat')
  if (chat.provider === provider && chat.model !== '') return chat.model
  return providerModelOptions(settings, provider, extras)[0] ?? ''
}
