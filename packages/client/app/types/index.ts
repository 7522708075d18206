// The shared record types in one place, for components and pages: `import type { SettingsRecord } from '~/types'`.
// Each type is defined beside the rule that produces it; this file only gathers them.
export type { ApiClient, ApiError, ApiNode, ApiResult } from '~/utils/apiClient'
export type { AuthInitResult, AuthStatus } from '~/utils/auth'
export type {
  AiProviderCatalogEntry, AiProviderId, AiPurpose, LocalProviderState, ProviderDiagnostic, ProviderDiagnosticCode,
  ProviderDisplayEntry, ProviderTestResult,
} from '~/utils/aiProviders'
export type { InterviewFeedback } from '~/utils/interviewChannel'
export type { AppLocale } from '~/utils/locales'
export type { RunEvent, RunErrorEvent, RunProgressEvent, RunResultEvent } from '~/utils/runEvents'
export type { AutomationSettings, EmailTransportSettings, NotificationSettings, SettingsRecord } from '~/utils/settingsRecord'
export type { SpeechProfile } from '~/utils/speechProfile'
export type { Result, Settled } from '~/utils/storeHelpers'
export type { UserProfile } from '~/utils/userProfile'
