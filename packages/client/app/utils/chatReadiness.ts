// Whether the chat can expect an answer before anything is typed: no provider set up, or every one unreachable.
import { isRecord } from './coerce'
import { AI_PROVIDER_IDS, providerConfigured, type AiProviderId, type AiSettingsView } from './records/settings/aiProviders'

export type ChatReadinessWarning =
  | { kind: 'unconfigured' }
  | { kind: 'unreachable', providers: AiProviderId[], message?: string }

/** Undefined while the settings are unknown, or when at least one configured provider is not known to be down. */
export function chatReadinessWarning(settings: AiSettingsView | null | undefined, modelsReply: unknown): ChatReadinessWarning | undefined {
  if (!settings) return undefined
  const configured = AI_PROVIDER_IDS.filter(id => providerConfigured(id, settings))
  if (configured.length === 0) return { kind: 'unconfigured' }
  const entries = isRecord(modelsReply) && Array.isArray(modelsReply.providers) ? modelsReply.providers.filter(isRecord) : []
  const entryOf = (id: AiProviderId) => entries.find(entry => entry.id === id)
  if (!configured.every(id => entryOf(id)?.health === 'down')) return undefined
  const first = configured[0]!
  const given = entryOf(first)?.message
  const message = typeof given === 'string' && given.trim() !== '' ? given : settings.providerDiagnostics?.[first]?.message
  return message ? { kind: 'unreachable', providers: configured, message } : { kind: 'unreachable', providers: configured }
}
