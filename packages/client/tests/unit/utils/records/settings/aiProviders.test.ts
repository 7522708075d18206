import { describe, expect, it } from 'vitest'
import {
  chatRoutingPreference, defaultProviderModel, isAiConfigurationIncomplete, localProviderState, providerDisplayList,
  providerModelOptions, readProviderTestResult, type AiSettingsView,
} from '~/utils/records/settings/aiProviders'
import { normalizeSettings } from '~/utils/records/settings/settingsRecord'

const diagnostic = (code: string, extra: Record<string, unknown> = {}) => ({ local: { provider: 'local', code, checkedAt: '', availableModels: [], ...extra } })

describe('isAiConfigurationIncomplete', () => {
  it.each<[string, AiSettingsView | null, boolean]>([
    ['no settings held', null, false],
    ['nothing configured', {}, true],
    ['local key, no diagnostic', { hasLocalKey: true }, false],
    ['local key but unreachable, no cloud key', { hasLocalKey: true, providerDiagnostics: diagnostic('unreachable') as any }, true],
    ['local key and healthy', { hasLocalKey: true, providerDiagnostics: diagnostic('healthy') as any }, false],
    ['endpoint counts when the flag is absent', { localModelEndpoint: 'http://localhost:11434/v1' }, false],
    ['a false flag outranks the endpoint', { hasLocalKey: false, localModelEndpoint: 'http://localhost:11434/v1' }, true],
    ['any cloud key', { hasHuggingfaceToken: true, providerDiagnostics: diagnostic('timeout') as any }, false],
  ])('%s', (_name, settings, expected) => {
    expect(isAiConfigurationIncomplete(settings)).toBe(expected)
  })
})

describe('chatRoutingPreference', () => {
  const settings = normalizeSettings({
    id: 's', preferredProvider: 'gemini', preferredModel: ' gemini-1.5-pro ',
    aiRouting: { chat: {}, resume: { provider: 'claude', model: ' claude-sonnet-5 ' }, coverLetter: {} },
  })!
  it.each([
    ['chat', { provider: 'gemini', model: 'gemini-1.5-pro' }],
    ['resume', { provider: 'claude', model: 'claude-sonnet-5' }],
    ['coverLetter', { provider: 'gemini', model: '' }],
  ] as const)('%s', (purpose, expected) => {
    expect(chatRoutingPreference(settings, purpose)).toEqual(expected)
  })

  it('falls back to local without settings', () => {
    expect(chatRoutingPreference(null)).toEqual({ provider: 'local', model: '' })
  })
})

describe('localProviderState', () => {
  const settings: AiSettingsView = {
    localModelEndpoint: 'http://127.0.0.1:8080/v1',
    localModelName: ' ',
    providerDiagnostics: diagnostic('invalid-model', { selectedModel: 'qwen', availableModels: ['qwen', ' llama3.2 '], message: 'Model missing' }) as any,
  }

  it('prefers explicit form values and merges models without duplicates', () => {
    const state = localProviderState(settings, { endpoint: '  ', model: ' mine ' })
    expect(state).toEqual({
      endpoint: 'http://127.0.0.1:8080/v1', configuredModel: 'mine', selectedModel: 'mine',
      availableModels: ['qwen', 'llama3.2', 'granite-code', 'mistral'],
      diagnosticCode: 'invalid-model', message: 'Model missing', isHealthy: false,
    })
  })

  it('lets a test result decide health, model and message', () => {
    const state = localProviderState(settings, { testResult: { valid: true, selectedModel: 'phi', availableModels: ['phi', 'qwen'], message: 'OK' } })
    expect(state.availableModels.slice(0, 2)).toEqual(['phi', 'qwen'])
    expect(state.selectedModel).toBe('phi')
    expect(state.diagnosticCode).toBe('healthy')
    expect(state.isHealthy).toBe(true)
    expect(state.message).toBe('OK')
    expect(localProviderState(settings, { testResult: { valid: false } }).diagnosticCode).toBe('error')
  })

  it('uses the default endpoint and the first hint when nothing is known', () => {
    expect(localProviderState(null)).toMatchObject({ endpoint: 'http://localhost:11434/v1', selectedModel: 'llama3.2', diagnosticCode: 'unconfigured' })
  })
})

describe('readProviderTestResult', () => {
  it.each([
    [null, { valid: false, diagnosticCode: 'error' }],
    [{ valid: 'true' }, { valid: false, diagnosticCode: 'error' }],
    [{ valid: false, provider: 'local', diagnosticCode: 'timeout', message: 'Slow', availableModels: ['a', 2], selectedModel: 3 },
      { valid: false, provider: 'local', diagnosticCode: 'timeout', message: 'Slow', availableModels: ['a'] }],
    [{ valid: true, diagnosticCode: 'bogus' }, { valid: true }],
  ])('%j', (body, expected) => {
    expect(readProviderTestResult(body)).toEqual(expected)
  })
})

describe('providerDisplayList', () => {
  it('derives availability from the key flags, in display order', () => {
    const list = providerDisplayList({ hasClaudeKey: true, localModelEndpoint: 'http://localhost:11434/v1' })
    expect(list.map(entry => [entry.id, entry.available, entry.health])).toEqual([
      ['local', true, 'degraded'], ['gemini', false, 'unconfigured'], ['claude', true, 'degraded'],
      ['openai', false, 'unconfigured'], ['huggingface', false, 'unconfigured'],
    ])
    expect(list[3]!.models).toEqual(['gpt-4o', 'gpt-4o-mini', 'gpt-4-turbo'])
  })

  it('takes the stack list entry by entry', () => {
    const list = providerDisplayList({ hasOpenaiKey: true }, [
      { id: 'openai', health: 'down', models: [] },
      { id: 'gemini', available: true, health: 'sleepy', models: ['gemini-2.5'] },
      { id: 'mystery', available: true },
      'junk',
    ])
    expect(list.find(entry => entry.id === 'openai')).toEqual({ id: 'openai', available: true, health: 'down', models: ['gpt-4o', 'gpt-4o-mini', 'gpt-4-turbo'] })
    expect(list.find(entry => entry.id === 'gemini')).toEqual({ id: 'gemini', available: true, health: 'healthy', models: ['gemini-2.5'] })
    expect(list).toHaveLength(5)
  })
})

describe('model options and the default model', () => {
  const routedToOpenai = {
    preferredProvider: 'openai' as const, preferredModel: 'gpt-4o', aiRouting: { chat: { provider: 'openai' as const, model: 'gpt-4o-mini' } },
  }
  it.each([
    ['openai', routedToOpenai, [], ['gpt-4o-mini', 'gpt-4o', 'gpt-4-turbo'], 'gpt-4o-mini'],
    ['claude', routedToOpenai, [], ['claude-opus-5', 'claude-sonnet-5', 'claude-haiku-4-5-20251001'], 'claude-opus-5'],
    ['local', { providerDiagnostics: { local: { provider: 'local' as const, code: 'healthy' as const, checkedAt: '', selectedModel: ' qwen3 ', availableModels: ['qwen3', 'phi4', ''] } } },
      ['extra', 'mistral'], ['qwen3', 'phi4', 'extra', 'mistral', 'llama3.2', 'granite-code'], 'qwen3'],
    ['gemini', null, [], ['gemini-2.0-flash-exp', 'gemini-1.5-pro', 'gemini-1.5-flash'], 'gemini-2.0-flash-exp'],
  ] as const)('%s', (provider, settings, extras, options, defaultModel) => {
    expect(providerModelOptions(settings, provider, extras)).toEqual(options)
    expect(defaultProviderModel(settings, provider, extras)).toBe(defaultModel)
  })
})
