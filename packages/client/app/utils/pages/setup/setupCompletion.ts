// Completing first-run setup ("Open Workspace"): make sure a usable access key is stored, save the profile, check
// that some AI provider answers, save the AI settings. Each step either goes on or stops with the text to show.
import { DEFAULT_LOCAL_ENDPOINT, localProviderState, type AiSettingsView, type ProviderTestResult } from '../../records/settings/aiProviders'
import type { AuthInitResult, AuthStatus } from '../../transport/auth'
import { getErrorMessage } from '../../errorMessage'

export const SETUP_CLOUD_PROVIDERS = ['gemini', 'claude', 'openai', 'huggingface'] as const
export type SetupCloudProvider = (typeof SETUP_CLOUD_PROVIDERS)[number]

/** The settings field each cloud credential is saved under. */
export const CLOUD_CREDENTIAL_FIELDS: Readonly<Record<SetupCloudProvider, string>> = {
  gemini: 'geminiApiKey',
  claude: 'claudeApiKey',
  openai: 'openaiApiKey',
  huggingface: 'huggingfaceToken',
}

export interface SetupForm {
  name: string
  currentRole: string
  localEndpoint: string
  localModel: string
  cloudKeys: Partial<Record<SetupCloudProvider, string>>
  setupToken: string
  existingKey: string
}

export interface SetupCompletionDeps {
  /** The status read while loading the page, if any. */
  status: AuthStatus | null
  checkAuthStatus: () => Promise<AuthStatus>
  initAuth: (setupToken: string) => Promise<AuthInitResult>
  getStoredKey: () => string | null
  setStoredKey: (key: string | null) => void
  updateProfile: (partial: { name: string, currentRole?: string }) => Promise<unknown>
  settings: AiSettingsView | null
  testApiKey: (provider: 'local', endpoint: string, model?: string) => Promise<ProviderTestResult>
  updateApiKeys: (keys: Record<string, string>) => Promise<unknown>
  t: (key: string, values?: Record<string, unknown>) => string
}

/** The form field a failure belongs to, shown on that field as well as in the toast. */
export type SetupField = 'setupToken' | 'existingKey'

export type SetupOutcome =
  | { ok: true, localTest: ProviderTestResult }
  | { ok: false, message: string, field?: SetupField, localTest?: ProviderTestResult }

const blankToNull = (value: string | null | undefined) => (typeof value === 'string' && value.trim() !== '' ? value.trim() : null)

type Step = { ok: true } | { ok: false, message: string, field?: SetupField }
const stop = (message: string, field?: SetupField): Step => (field ? { ok: false, message, field } : { ok: false, message })
const proceed: Step = { ok: true }

async function ensureAccessKey(form: SetupForm, deps: SetupCompletionDeps): Promise<Step> {
  const { t } = deps
  const status = deps.status ?? await deps.checkAuthStatus()
  if (!status.authRequired || blankToNull(deps.getStoredKey())) return proceed
  if (!status.bootstrapRequired) {
    const typed = blankToNull(form.existingKey)
    if (!typed) return stop(t('setup.errors.existingKeyRequired'), 'existingKey')
    deps.setStoredKey(typed)
    return proceed
  }
  if (!status.setupTokenConfigured) return stop(t('setup.errors.setupTokenNotConfigured'))
  const token = blankToNull(form.setupToken)
  if (!token) return stop(t('setup.errors.setupTokenRequired'), 'setupToken')
  const initFailed = t('apiErrors.auth.initFailed')
  let issued: AuthInitResult
  try {
    issued = await deps.initAuth(token)
  }
  catch (error) {
    return stop(getErrorMessage(error, initFailed), 'setupToken')
  }
  const apiKey = blankToNull(issued.apiKey)
  if (!apiKey) return stop(initFailed, 'setupToken')
  deps.setStoredKey(apiKey)
  if (!blankToNull(deps.getStoredKey())) return stop(initFailed)
  return proceed
}

function typedCloudKeys(form: SetupForm): Record<string, string> {
  const keys: Record<string, string> = {}
  for (const provider of SETUP_CLOUD_PROVIDERS) {
    const value = blankToNull(form.cloudKeys[provider])
    if (value) keys[CLOUD_CREDENTIAL_FIELDS[provider]] = value
  }
  return keys
}

const hasStoredCloudKey = (settings: AiSettingsView | null) =>
  settings?.hasGeminiKey === true || settings?.hasOpenaiKey === true || settings?.hasClaudeKey === true || settings?.hasHuggingfaceToken === true

export async function completeSetup(form: SetupForm, deps: SetupCompletionDeps): Promise<SetupOutcome> {
  const { t } = deps
  const completeFailed = t('setup.errors.completeFailed')
  const hadKeyBefore = blankToNull(deps.getStoredKey()) !== null

  const access = await ensureAccessKey(form, deps)
  if (!access.ok) return access

  const name = blankToNull(form.name)
  if (name) {
    const role = blankToNull(form.currentRole)
    try {
      await deps.updateProfile(role ? { name, currentRole: role } : { name })
    }
    catch (error) {
      // A key typed in this attempt that cannot even save a profile is not kept.
      if (!hadKeyBefore && blankToNull(form.existingKey)) deps.setStoredKey(null)
      return stop(getErrorMessage(error, completeFailed))
    }
  }

  const local = localProviderState(deps.settings, { endpoint: form.localEndpoint, model: form.localModel })
  const localTest = await deps.testApiKey('local', local.endpoint, local.configuredModel || undefined)
  const cloudKeys = typedCloudKeys(form)
  if (!localTest.valid && Object.keys(cloudKeys).length === 0 && !hasStoredCloudKey(deps.settings)) {
    const message = blankToNull(localTest.message) ?? t('setup.toasts.testFailed', { provider: t('aiProviderCatalog.local.name') })
    return { ok: false, message, localTest }
  }

  try {
    await deps.updateApiKeys({
      localModelEndpoint: blankToNull(form.localEndpoint) ?? DEFAULT_LOCAL_ENDPOINT,
      localModelName: form.localModel.trim(),
      ...cloudKeys,
    })
  }
  catch (error) {
    return { ok: false, message: getErrorMessage(error, completeFailed), localTest }
  }
  return { ok: true, localTest }
}
