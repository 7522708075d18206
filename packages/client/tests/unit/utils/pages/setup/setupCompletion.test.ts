import { describe, expect, it } from 'vitest'
import type { AiSettingsView, ProviderTestResult } from '~/utils/records/settings/aiProviders'
import type { AuthInitResult, AuthStatus } from '~/utils/transport/auth'
import { completeSetup, type SetupForm } from '~/utils/pages/setup/setupCompletion'

const OPEN: AuthStatus = { authRequired: false, configured: false, bootstrapRequired: false, setupTokenConfigured: false }
const BOOTSTRAP: AuthStatus = { authRequired: true, configured: false, bootstrapRequired: true, setupTokenConfigured: true }
const NO_TOKEN: AuthStatus = { ...BOOTSTRAP, setupTokenConfigured: false }
const EXISTING: AuthStatus = { authRequired: true, configured: true, bootstrapRequired: false, setupTokenConfigured: true }

const HEALTHY: ProviderTestResult = { valid: true, provider: 'local' }
const DOWN: ProviderTestResult = { valid: false, diagnosticCode: 'unreachable', message: 'Nothing listens on localhost:11434' }

interface Scenario {
  status?: AuthStatus | null
  storedKey?: string | null
  form?: Partial<SetupForm>
  init?: AuthInitResult | Error
  profileFails?: boolean
  local?: ProviderTestResult
  settings?: AiSettingsView | null
  saveFails?: boolean
}

const t = (key: string, values?: Record<string, unknown>) => (values ? `${key}(${Object.values(values).join(',')})` : key)

async function run(scenario: Scenario) {
  const calls: string[] = []
  let stored = scenario.storedKey ?? null
  const sent: { profile?: unknown, test?: unknown[], keys?: Record<string, string> } = {}
  const form: SetupForm = {
    name: 'Alex', currentRole: '', localEndpoint: 'http://127.0.0.1:8080/v1', localModel: '', setupToken: '', existingKey: '',
    ...scenario.form, cloudKeys: { ...scenario.form?.cloudKeys },
  }
  const outcome = await completeSetup(form, {
    status: scenario.status === undefined ? BOOTSTRAP : scenario.status,
    checkAuthStatus: async () => { calls.push('status'); return EXISTING },
    initAuth: async (token) => {
      calls.push(`init:${token}`)
      if (scenario.init instanceof Error) throw scenario.init
      return scenario.init ?? { configured: true, apiKey: 'tully_minted' }
    },
    getStoredKey: () => stored,
    setStoredKey: (key) => { stored = key },
    updateProfile: async (partial) => {
      calls.push('profile')
      sent.profile = partial
      if (scenario.profileFails) throw new Error('Failed to update profile')
    },
    settings: scenario.settings ?? null,
    testApiKey: async (...args) => { calls.push('test'); sent.test = args; return scenario.local ?? HEALTHY },
    updateApiKeys: async (keys) => {
      calls.push('save')
      sent.keys = keys
      if (scenario.saveFails) throw new Error('Failed to update API keys')
    },
    t,
  })
  return { outcome, calls, stored, sent }
}

describe('completing setup: the access key', () => {
  it.each<[string, Scenario, string[], string | null]>([
    ['a stack without auth goes straight to the profile', { status: OPEN }, ['profile', 'test', 'save'], null],
    ['a stored key skips bootstrap', { storedKey: 'tully_old' }, ['profile', 'test', 'save'], 'tully_old'],
    ['a typed existing key is stored', { status: EXISTING, form: { existingKey: ' tully_typed ' } }, ['profile', 'test', 'save'], 'tully_typed'],
    ['the setup token mints a key', { form: { setupToken: ' operator-token ' } }, ['init:operator-token', 'profile', 'test', 'save'], 'tully_minted'],
    ['without a loaded status it asks the stack', { status: null, storedKey: 'tully_old' }, ['status', 'profile', 'test', 'save'], 'tully_old'],
  ])('%s', async (_label, scenario, calls, stored) => {
    const result = await run(scenario)
    expect(result.outcome.ok).toBe(true)
    expect(result.calls).toEqual(calls)
    expect(result.stored).toBe(stored)
  })

  // The field named in the outcome is where the page shows the error inline; a stack-side problem names none.
  it.each<[string, Scenario, string, string[], string | undefined]>([
    ['no existing key typed', { status: EXISTING }, 'setup.errors.existingKeyRequired', [], 'existingKey'],
    ['no setup token configured on the stack', { status: NO_TOKEN, form: { setupToken: 'x' } }, 'setup.errors.setupTokenNotConfigured', [], undefined],
    ['an empty setup token field', { form: { setupToken: '   ' } }, 'setup.errors.setupTokenRequired', [], 'setupToken'],
    ['a refused token', { form: { setupToken: 'bad' }, init: new Error('Invalid setup token') }, 'Invalid setup token', ['init:bad'], 'setupToken'],
    ['an answer without a key', { form: { setupToken: 'ok' }, init: { configured: true, apiKey: ' ' } }, 'apiErrors.auth.initFailed', ['init:ok'], 'setupToken'],
  ])('stops on %s and stores nothing', async (_label, scenario, message, calls, field) => {
    const result = await run(scenario)
    expect(result.outcome).toEqual({ ok: false, message, ...(field ? { field } : {}) })
    expect(result.calls).toEqual(calls)
    expect(result.stored).toBeNull()
  })
})

describe('completing setup: profile, local check and save', () => {
  it('saves the trimmed name and role, and skips the profile for an empty name', async () => {
    const named = await run({ status: OPEN, form: { name: ' Alex ', currentRole: ' Tools Programmer ' } })
    expect(named.sent.profile).toEqual({ name: 'Alex', currentRole: 'Tools Programmer' })
    const roleless = await run({ status: OPEN, form: { currentRole: '  ' } })
    expect(roleless.sent.profile).toEqual({ name: 'Alex' })
    const nameless = await run({ status: OPEN, form: { name: '  ', currentRole: 'Producer' } })
    expect(nameless.calls).toEqual(['test', 'save'])
  })

  it('forgets a key typed in this attempt when the profile cannot be saved, but keeps a minted one', async () => {
    const typed = await run({ status: EXISTING, form: { existingKey: 'tully_typed' }, profileFails: true })
    expect(typed.outcome).toMatchObject({ ok: false, message: 'Failed to update profile' })
    expect(typed.stored).toBeNull()
    const minted = await run({ form: { setupToken: 'ok' }, profileFails: true })
    expect(minted.outcome.ok).toBe(false)
    expect(minted.stored).toBe('tully_minted')
  })

  it.each<[string, Scenario, boolean, string | undefined]>([
    ['a reachable local server', { status: OPEN }, true, undefined],
    ['an unreachable one with nothing else', { status: OPEN, local: DOWN }, false, DOWN.message],
    ['an unreachable one without a message', { status: OPEN, local: { valid: false } }, false, 'setup.toasts.testFailed(aiProviderCatalog.local.name)'],
    ['an unreachable one with a Gemini key typed', { status: OPEN, local: DOWN, form: { cloudKeys: { gemini: ' AIza-key ' } } }, true, undefined],
    ['an unreachable one with a blank cloud field', { status: OPEN, local: DOWN, form: { cloudKeys: { openai: '  ' } } }, false, DOWN.message],
    ['an unreachable one with a Claude key already stored', { status: OPEN, local: DOWN, settings: { hasClaudeKey: true } }, true, undefined],
  ])('local check: %s', async (_label, scenario, ok, message) => {
    const result = await run(scenario)
    expect(result.outcome.ok).toBe(ok)
    if (!ok) {
      expect(result.outcome).toMatchObject({ message })
      expect(result.calls).not.toContain('save')
    }
    expect(result.outcome).toMatchObject({ localTest: scenario.local ?? HEALTHY })
  })

  it('tests the typed endpoint and model, and saves them with the non-blank cloud keys', async () => {
    const result = await run({ status: OPEN, form: { localEndpoint: ' http://localhost:1234/v1 ', localModel: ' qwen ', cloudKeys: { gemini: ' g-key ', claude: '', huggingface: 'hf_token' } } })
    expect(result.sent.test).toEqual(['local', 'http://localhost:1234/v1', 'qwen'])
    expect(result.sent.keys).toEqual({ localModelEndpoint: 'http://localhost:1234/v1', localModelName: 'qwen', geminiApiKey: 'g-key', huggingfaceToken: 'hf_token' })
  })

  it('falls back to the stored, then the default endpoint when the field is blank', async () => {
    const stored = await run({ status: OPEN, form: { localEndpoint: '' }, settings: { localModelEndpoint: 'http://[::1]:8080/v1', localModelName: 'mistral' } })
    expect(stored.sent.test).toEqual(['local', 'http://[::1]:8080/v1', 'mistral'])
    // The save writes the field as typed (blank means the default endpoint), not what the settings held.
    expect(stored.sent.keys).toMatchObject({ localModelEndpoint: 'http://localhost:11434/v1', localModelName: '' })
    const fresh = await run({ status: OPEN, form: { localEndpoint: '  ' } })
    expect(fresh.sent.test).toEqual(['local', 'http://localhost:11434/v1', undefined])
  })

  it('reports a failed save with its message', async () => {
    const result = await run({ status: OPEN, saveFails: true })
    expect(result.outcome).toMatchObject({ ok: false, message: 'Failed to update API keys' })
  })
})
