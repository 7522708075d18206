// The settings record exactly as the client reads it from GET /api/settings, field by field with defaults.
import { resolveBrand, type Brand } from '~/utils/shell/brand'
import { normalizeTheme, type ThemeName } from '~/utils/shell/theme'
import {
  AI_PROVIDER_IDS, AI_PURPOSES, DEFAULT_AI_PROVIDER, isAiProviderId, normalizeLocalEndpoint, PROVIDER_DIAGNOSTIC_CODES,
  type AiProviderId, type AiPurpose, type ProviderDiagnostic,
} from './aiProviders'
import { asBoolean, asFiniteNumber, asString, asStringArray, isRecord, pickAllowed } from '../../coerce'
import { normalizeJobProviders, type JobProviderSettings } from './jobProviders'
import { normalizeJobTaxonomy, type JobTaxonomy } from './jobTaxonomy'
import { SHIPPED_LOCALES, type AppLocale } from '../../locales'
import { normalizeSpeechProfile, type SpeechProfile } from './speechProfile'

export interface AiRoute {
  provider: AiProviderId
  model?: string
}

export interface NotificationSettings {
  achievements: boolean
  dailyChallenges: boolean
  levelUp: boolean
  jobAlerts: boolean
}

export const BROWSERS = ['chrome', 'chromium', 'edge'] as const

export interface AutomationSettings {
  headless: boolean
  defaultTimeout: number
  screenshotRetention: number
  maxConcurrentRuns: number
  defaultBrowser: (typeof BROWSERS)[number]
  enableSmartSelectors: boolean
  autoSaveScreenshots: boolean
  speech: SpeechProfile
  jobProviders: JobProviderSettings
}

export interface EmailTransportSettings {
  host: string
  port: number
  security: 'tls' | 'plain' | 'starttls'
  authMethod: 'login' | 'plain'
  username: string
  fromEmail: string
  fromName: string
  connectionTimeoutSeconds: number
}

export interface SettingsRecord {
  id: string
  geminiApiKey?: string
  openaiApiKey?: string
  claudeApiKey?: string
  huggingfaceToken?: string
  localModelEndpoint?: string
  localModelName?: string
  preferredProvider: AiProviderId
  preferredModel?: string
  aiRouting: Record<AiPurpose, AiRoute>
  providerDiagnostics?: Partial<Record<AiProviderId, ProviderDiagnostic>>
  theme: ThemeName
  language: AppLocale
  /** Paper of exported documents; `auto` is Letter for en-US and A4 for the other languages. */
  documentPageSize: DocumentPageSize
  brandSettings: Brand
  notifications: NotificationSettings
  automationSettings?: AutomationSettings
  jobTaxonomy?: JobTaxonomy
  emailTransportSettings?: EmailTransportSettings
  /** How long an AI call waits for its first token, between chunks, and for a whole non-streamed answer. */
  aiRequestTimeoutSeconds: number
  hasGeminiKey?: boolean
  hasOpenaiKey?: boolean
  hasClaudeKey?: boolean
  hasHuggingfaceToken?: boolean
  hasEmailTransportPassword?: boolean
  hasLocalKey?: boolean
  /** Whether stored credentials can be opened now: `locked` while the keyring withholds the data key. */
  secretsState?: SecretsState
}

export const DOCUMENT_PAGE_SIZES = ['auto', 'a4', 'letter'] as const
export type DocumentPageSize = (typeof DOCUMENT_PAGE_SIZES)[number]

export const SECRETS_STATES = ['available', 'locked', 'unavailable'] as const
export type SecretsState = (typeof SECRETS_STATES)[number]

export const EPOCH_ISO = new Date(0).toISOString()

export const AI_REQUEST_TIMEOUT_DEFAULT_SECONDS = 60
const AI_REQUEST_TIMEOUT_RANGE = { min: 5, max: 600 } as const

/** A whole number of seconds in 5–600, else the default. */
export function normalizeAiRequestTimeout(value: unknown): number {
  const seconds = asFiniteNumber(value)
  if (seconds === undefined || !Number.isInteger(seconds)) return AI_REQUEST_TIMEOUT_DEFAULT_SECONDS
  if (seconds < AI_REQUEST_TIMEOUT_RANGE.min || seconds > AI_REQUEST_TIMEOUT_RANGE.max) return AI_REQUEST_TIMEOUT_DEFAULT_SECONDS
  return seconds
}

/**
 * Without a routing record every purpose goes to `local`, whatever the preferred provider says; with one, a
 * purpose without an entry goes to the preferred provider and an unknown provider name to `local`.
 */
export function normalizeAiRouting(value: unknown, preferred: AiProviderId): Record<AiPurpose, AiRoute> {
  const routing = {} as Record<AiPurpose, AiRoute>
  for (const purpose of AI_PURPOSES) {
    if (!isRecord(value)) {
      routing[purpose] = { provider: DEFAULT_AI_PROVIDER }
      continue
    }
    const entry = value[purpose]
    if (!isRecord(entry)) {
      routing[purpose] = { provider: preferred }
      continue
    }
    const provider = entry.provider === undefined || entry.provider === null
      ? preferred
      : isAiProviderId(entry.provider) ? entry.provider : DEFAULT_AI_PROVIDER
    const model = asString(entry.model)
    routing[purpose] = model ? { provider, model } : { provider }
  }
  return routing
}

export function normalizeProviderDiagnostics(value: unknown): Partial<Record<AiProviderId, ProviderDiagnostic>> | undefined {
  if (!isRecord(value)) return undefined
  const diagnostics: Partial<Record<AiProviderId, ProviderDiagnostic>> = {}
  for (const id of AI_PROVIDER_IDS) {
    const entry = value[id]
    if (!isRecord(entry)) continue
    const diagnostic: ProviderDiagnostic = {
      provider: isAiProviderId(entry.provider) ? entry.provider : id,
      code: pickAllowed(entry.code, PROVIDER_DIAGNOSTIC_CODES) ?? 'error',
      checkedAt: asString(entry.checkedAt) ?? EPOCH_ISO,
      availableModels: asStringArray(entry.availableModels),
    }
    for (const field of ['endpoint', 'selectedModel', 'message'] as const) {
      const text = asString(entry[field])
      if (text) diagnostic[field] = text
    }
    diagnostics[id] = diagnostic
  }
  return diagnostics
}

const numberOr = (value: unknown, fallback: number) => asFiniteNumber(value) ?? fallback
const flagOr = (value: unknown, fallback: boolean) => asBoolean(value) ?? fallback

export function normalizeAutomationSettings(value: unknown): AutomationSettings | undefined {
  if (!isRecord(value)) return undefined
  const timeout = numberOr(value.defaultTimeout, 90)
  return {
    headless: flagOr(value.headless, true),
    // 30 s was an old default that proved too short for real application forms; it reads as the current one.
    defaultTimeout: timeout === 30 ? 90 : timeout,
    screenshotRetention: numberOr(value.screenshotRetention, 7),
    maxConcurrentRuns: numberOr(value.maxConcurrentRuns, 1),
    defaultBrowser: pickAllowed(value.defaultBrowser, BROWSERS) ?? 'chrome',
    enableSmartSelectors: flagOr(value.enableSmartSelectors, true),
    autoSaveScreenshots: flagOr(value.autoSaveScreenshots, true),
    speech: normalizeSpeechProfile(value.speech),
    jobProviders: normalizeJobProviders(value.jobProviders),
  }
}

export function normalizeEmailTransport(value: unknown): EmailTransportSettings | undefined {
  if (!isRecord(value)) return undefined
  const text = (field: unknown) => (typeof field === 'string' ? field : '')
  return {
    host: text(value.host),
    port: numberOr(value.port, 587),
    security: value.security === 'tls' || value.security === 'plain' ? value.security : 'starttls',
    authMethod: value.authMethod === 'login' ? 'login' : 'plain',
    username: text(value.username),
    fromEmail: text(value.fromEmail),
    fromName: text(value.fromName),
    connectionTimeoutSeconds: numberOr(value.connectionTimeoutSeconds, 15),
  }
}

function normalizeNotifications(value: unknown): NotificationSettings {
  const source = isRecord(value) ? value : {}
  return {
    achievements: flagOr(source.achievements, true),
    dailyChallenges: flagOr(source.dailyChallenges, true),
    levelUp: flagOr(source.levelUp, true),
    jobAlerts: flagOr(source.jobAlerts, true),
  }
}

const TEXT_FIELDS = ['geminiApiKey', 'openaiApiKey', 'claudeApiKey', 'huggingfaceToken', 'localModelName', 'preferredModel'] as const
const FLAG_FIELDS = ['hasGeminiKey', 'hasOpenaiKey', 'hasClaudeKey', 'hasHuggingfaceToken', 'hasEmailTransportPassword', 'hasLocalKey'] as const

/** The normalised record, or undefined for a body that is not a record or has no non-blank `id`. */
export function normalizeSettings(body: unknown): SettingsRecord | undefined {
  if (!isRecord(body)) return undefined
  const id = asString(body.id)
  if (!id) return undefined
  const preferredProvider = isAiProviderId(body.preferredProvider) ? body.preferredProvider : DEFAULT_AI_PROVIDER
  const settings: SettingsRecord = {
    id,
    preferredProvider,
    aiRouting: normalizeAiRouting(body.aiRouting, preferredProvider),
    theme: normalizeTheme(body.theme),
    language: pickAllowed(body.language, SHIPPED_LOCALES) ?? 'en-US',
    documentPageSize: pickAllowed(body.documentPageSize, DOCUMENT_PAGE_SIZES) ?? 'auto',
    brandSettings: resolveBrand(body.brandSettings),
    notifications: normalizeNotifications(body.notifications),
    aiRequestTimeoutSeconds: normalizeAiRequestTimeout(body.aiRequestTimeoutSeconds),
  }
  for (const field of TEXT_FIELDS) {
    const text = asString(body[field])
    if (text) settings[field] = text
  }
  const endpoint = normalizeLocalEndpoint(body.localModelEndpoint)
  if (endpoint) settings.localModelEndpoint = endpoint
  const diagnostics = normalizeProviderDiagnostics(body.providerDiagnostics)
  if (diagnostics) settings.providerDiagnostics = diagnostics
  const automation = normalizeAutomationSettings(body.automationSettings)
  if (automation) settings.automationSettings = automation
  const taxonomy = normalizeJobTaxonomy(body.jobTaxonomy)
  if (taxonomy) settings.jobTaxonomy = taxonomy
  const transport = normalizeEmailTransport(body.emailTransportSettings)
  if (transport) settings.emailTransportSettings = transport
  for (const field of FLAG_FIELDS) {
    const value = asBoolean(body[field])
    if (value !== undefined) settings[field] = value
  }
  const secretsState = pickAllowed(body.secretsState, SECRETS_STATES)
  if (secretsState) settings.secretsState = secretsState
  return settings
}
