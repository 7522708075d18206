import { describe, expect, it } from 'vitest'
import {
  activeModel, activeProvider, connectionTestRequest, dashboardProviders, formatResponseSeconds, MAX_BREAKDOWN_ROWS,
  preferenceUpdate, providerBadge, usageBreakdown, usageFigures,
} from '~/utils/aiDashboard'
import { chatReadinessWarning } from '~/utils/chatReadiness'
import { AI_PURPOSES } from '~/utils/records/settings/aiProviders'
import { normalizeSettings } from '~/utils/records/settings/settingsRecord'

const settings = (body: Record<string, unknown>) => normalizeSettings({ id: 'default', ...body })!

describe('usage figures', () => {
  it.each([
    [{ totalMessages: 19, userMessages: 10, assistantMessages: 9, sessions: 3 }, { totalRequests: 19, successRate: 90, sessions: 3 }],
    [{ totalMessages: 4, userMessages: 0, assistantMessages: 4 }, { totalRequests: 4, successRate: 100, sessions: 0 }],
    [{ totalMessages: '7', userMessages: 'x' }, { totalRequests: 0, successRate: 0, sessions: 0 }],
    [null, { totalRequests: 0, successRate: 0, sessions: 0 }],
    // The measured mean, not a fixed zero.
    [{ totalMessages: 2, userMessages: 2, assistantMessages: 2, averageResponseMs: 1440 }, { totalRequests: 2, successRate: 100, sessions: 0, averageResponseSeconds: 1.4 }],
    [{ averageResponseMs: 0 }, { totalRequests: 0, successRate: 0, sessions: 0, averageResponseSeconds: 0 }],
    [{ averageResponseMs: -5 }, { totalRequests: 0, successRate: 0, sessions: 0 }],
  ])('%j', (usage, expected) => {
    expect(usageFigures(usage)).toEqual(expected)
  })

  it.each([[1.4, '1.4'], [12, '12.0'], [0, '0.0'], [undefined, '0']])('shows %s seconds as %s', (seconds, shown) => {
    expect(formatResponseSeconds(seconds)).toBe(shown)
  })
})

describe('usage by provider', () => {
  it('reads rows, marks estimated tokens and bounds the table', () => {
    const rows = usageBreakdown({
      breakdown: [
        { provider: 'local', model: 'llama3.2', purpose: 'chat', requests: 3, failures: 1, inputTokens: 120, outputTokens: 80, estimatedRequests: 2, averageLatencyMs: 900 },
        { provider: 'openai', requests: 'many' },
        { model: 'no-provider' },
        'junk',
      ],
    })
    expect(rows).toEqual([
      { provider: 'local', model: 'llama3.2', purpose: 'chat', requests: 3, failures: 1, inputTokens: 120, outputTokens: 80, estimated: true, averageLatencyMs: 900 },
      { provider: 'openai', model: '', purpose: '', requests: 0, failures: 0, inputTokens: 0, outputTokens: 0, estimated: false },
    ])
    const many = Array.from({ length: MAX_BREAKDOWN_ROWS + 50 }, () => ({ provider: 'local' }))
    expect(usageBreakdown({ breakdown: many })).toHaveLength(MAX_BREAKDOWN_ROWS)
  })
})

describe('providers, selection and badges', () => {
  const routedToOpenai = settings({ hasOpenaiKey: true, hasLocalKey: true, preferredProvider: 'openai', aiRouting: { chat: { provider: 'openai', model: 'gpt-4o-mini' } } })

  it('lists only the reply\'s known providers, or all five from the flags when it names none', () => {
    const reply = { providers: [{ id: 'local', available: true, health: 'healthy', models: ['qwen3'] }, { id: 'mystery' }] }
    expect(dashboardProviders(routedToOpenai, reply).map(entry => entry.id)).toEqual(['local'])
    const fallback = dashboardProviders(routedToOpenai, { providers: [] })
    expect(fallback.map(entry => [entry.id, entry.health])).toEqual([
      ['local', 'degraded'], ['gemini', 'unconfigured'], ['claude', 'unconfigured'], ['openai', 'degraded'], ['huggingface', 'unconfigured'],
    ])
    expect(dashboardProviders(routedToOpenai, 'junk')).toHaveLength(5)
  })

  it('selects the chat provider when listed, else the first listed; the model by the default-model rule', () => {
    const all = dashboardProviders(routedToOpenai, {})
    expect(activeProvider(routedToOpenai, all)).toBe('openai')
    expect(activeModel(routedToOpenai, 'openai', all)).toBe('gpt-4o-mini')
    const onlyLocal = dashboardProviders(routedToOpenai, { providers: [{ id: 'local', available: true, health: 'healthy', models: ['qwen3'] }] })
    expect(activeProvider(routedToOpenai, onlyLocal)).toBe('local')
    expect(activeModel(routedToOpenai, 'local', onlyLocal)).toBe('qwen3')
    expect(activeProvider(routedToOpenai, [])).toBe('local')
  })

  it.each([
    [{ available: true, health: 'healthy' }, false, 'aiDashboard.badges.notConfigured', 'warning'],
    [{ available: false, health: 'healthy' }, true, 'aiDashboard.badges.unavailable', 'neutral'],
    [{ available: true, health: 'healthy' }, true, 'aiDashboard.badges.healthy', 'success'],
    [{ available: true, health: 'degraded' }, true, 'aiDashboard.badges.degraded', 'warning'],
    [{ available: true, health: 'down' }, true, 'aiDashboard.badges.down', 'error'],
    [{ available: true, health: 'unconfigured' }, true, 'aiDashboard.badges.unconfigured', 'neutral'],
  ] as const)('%j configured=%s', (entry, configured, labelKey, tone) => {
    expect(providerBadge({ id: 'openai', models: [], ...entry }, configured)).toEqual({ labelKey, tone })
  })
})

describe('saving the preference', () => {
  it('keeps the stored routing and replaces chat with the selection', () => {
    const stored = settings({ aiRouting: { chat: { provider: 'local' }, resume: { provider: 'claude', model: 'claude-sonnet-5' } } })
    const update = preferenceUpdate(stored, 'openai', ' gpt-4o ')!
    expect(update.preferredProvider).toBe('openai')
    expect(update.preferredModel).toBe('gpt-4o')
    const routing = update.aiRouting as Record<string, unknown>
    expect(routing.chat).toEqual({ provider: 'openai', model: 'gpt-4o' })
    expect(routing.resume).toEqual({ provider: 'claude', model: 'claude-sonnet-5' })
    expect(Object.keys(routing).sort()).toEqual([...AI_PURPOSES].sort())
  })

  it.each([['', 'gpt-4o'], ['openai', '  ']] as const)('sends nothing without provider %j and model %j', (provider, model) => {
    expect(preferenceUpdate(settings({}), provider, model)).toBeUndefined()
  })
})

describe('testing a provider', () => {
  const local = { endpoint: 'http://localhost:11434/v1', configuredModel: '' }
  it.each([
    ['local', {}, { provider: 'local', key: 'http://localhost:11434/v1' }],
    ['openai', { openaiApiKey: '••••abcd' }, { provider: 'openai', key: '••••abcd' }],
    ['gemini', { openaiApiKey: '••••abcd' }, undefined],
    ['huggingface', { huggingfaceToken: '  ' }, undefined],
  ] as const)('%s with %j', (provider, body, expected) => {
    expect(connectionTestRequest(settings(body), provider, local)).toEqual(expected)
  })
  it('sends the configured local model with the endpoint', () => {
    expect(connectionTestRequest(null, 'local', { endpoint: 'http://127.0.0.1:8080/v1', configuredModel: 'qwen3' }))
      .toEqual({ provider: 'local', key: 'http://127.0.0.1:8080/v1', model: 'qwen3' })
  })
})

describe('chat readiness warning', () => {
  it.each([
    ['settings unknown', null, {}, undefined],
    ['nothing configured', settings({ hasLocalKey: false }), {}, { kind: 'unconfigured' }],
    ['no models answer yet', settings({ hasLocalKey: true }), undefined, undefined],
    ['one configured provider still up', settings({ hasLocalKey: true, hasOpenaiKey: true }),
      { providers: [{ id: 'local', health: 'down' }, { id: 'openai', health: 'degraded' }] }, undefined],
    ['every configured provider down', settings({ hasLocalKey: true, hasOpenaiKey: true, providerDiagnostics: { local: { code: 'unreachable', message: 'Start the server.' } } }),
      { providers: [{ id: 'local', health: 'down' }, { id: 'openai', health: 'down', message: 'Key rejected.' }, { id: 'gemini', health: 'unconfigured' }] },
      { kind: 'unreachable', providers: ['local', 'openai'], message: 'Start the server.' }],
    ['the reply\'s message first', settings({ hasClaudeKey: true, hasLocalKey: false }),
      { providers: [{ id: 'claude', health: 'down', message: 'Anthropic is not answering.' }] },
      { kind: 'unreachable', providers: ['claude'], message: 'Anthropic is not answering.' }],
  ])('%s', (_name, record, reply, expected) => {
    expect(chatReadinessWarning(record, reply)).toEqual(expected)
  })
})
