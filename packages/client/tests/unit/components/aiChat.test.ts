import type { ServerResponse } from 'node:http'
import { flushPromises, mount, RouterLinkStub } from '@vue/test-utils'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import AIChatComposer from '~/components/ai/AIChatComposer.vue'
import AIChatLog from '~/components/ai/AIChatLog.vue'
import AIProviderCard from '~/components/ai/AIProviderCard.vue'
import { createAiStore } from '~/stores/ai'
import type { ChatMessage } from '~/utils/chatMessages'
import { createApiClient } from '~/utils/transport/apiClient'
import { testI18n } from './support/i18n'
import { sendJson, startServer, type TestServer } from '../support/httpServer'

const global = { plugins: [testI18n()], stubs: { NuxtLink: RouterLinkStub } }

describe('composer', () => {
  const mountComposer = (draft: string, loading = false) => {
    const sent: number[] = []
    const wrapper = mount(AIChatComposer, { props: { modelValue: draft, loading, busy: loading, onSend: () => sent.push(1) }, global })
    return { wrapper, sent }
  }

  it.each([
    [{ key: 'Enter' }, 'Hello', 1],
    [{ key: 'Enter', shiftKey: true }, 'Hello', 0],
    [{ key: 'Enter', isComposing: true }, 'Hello', 0],
    [{ key: 'Enter', keyCode: 229 }, 'Hello', 0],
    [{ key: 'Enter' }, '   ', 0],
  ])('%j on %j sends %i times', async (init, draft, times) => {
    const { wrapper, sent } = mountComposer(draft)
    const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })
    if ('keyCode' in init) Object.defineProperty(event, 'keyCode', { value: init.keyCode })
    wrapper.get('textarea').element.dispatchEvent(event)
    expect(sent).toHaveLength(times)
    expect(event.defaultPrevented).toBe(init.key === 'Enter' && !init.shiftKey && !init.isComposing && !('keyCode' in init))
  })

  it('shows the status, a disabled send while loading and the voice button as not yet available', () => {
    const { wrapper } = mountComposer('Hello', true)
    expect(wrapper.get('[data-testid="ai-chat-status"]').text()).toBe('Generating a response...')
    expect(wrapper.get('[data-testid="ai-chat-send"]').attributes('disabled')).toBeDefined()
    const voice = wrapper.get('[data-testid="ai-chat-voice"]')
    expect(voice.attributes('disabled')).toBeDefined()
    expect(voice.attributes('aria-label')).toBe('Voice chat arrives in a later update')
    expect(mountComposer('').wrapper.get('[data-testid="ai-chat-status"]').text()).toBe('Ready when you are')
  })
})

describe('job-apply confirmation in the log', () => {
  let server: TestServer
  beforeAll(async () => {
    server = await startServer()
    // The mounted page runs on another origin than this server, so it answers like the stack: with CORS grants.
    const grant = (res: ServerResponse) => {
      res.setHeader('access-control-allow-origin', '*')
      res.setHeader('access-control-allow-headers', 'authorization, content-type')
    }
    server.on('OPTIONS', '/api/ai/automation-action', (_req, res) => { grant(res); res.writeHead(204).end() })
    server.on('POST', '/api/ai/automation-action', (_req, res) => { grant(res); sendJson(res, 200, { runId: 'run-7' }) })
  })
  afterAll(() => server.close())
  // The page's origin differs from the server's, so a preflight comes first: only the POSTs are sends.
  const posts = () => server.requests.filter(r => r.method === 'POST')

  const reply: ChatMessage = {
    id: 'm-1', role: 'assistant', timestamp: '2026-03-02T10:00:00.000Z',
    content: 'Starting. {"action":"job_apply","jobUrl":"https://jobs.test/roles/42?src=chat","resumeId":"r-1","coverLetterId":"c-9"}',
  }

  function mountLog(available: boolean) {
    const store = createAiStore({
      api: createApiClient({ baseUrl: server.origin, getKey: () => 'k', onUnauthorized: () => {} }),
      messages: ref([reply]), sessionId: ref('s'), streaming: ref(false), streamingContent: ref(''), loading: ref(false),
      handledActions: ref<string[]>([]), t: key => key, toast: { success: () => '', error: () => '' },
      streamChat: () => Promise.reject(new Error('unused')), currentRoute: () => ({ path: '/ai/chat' }), workspace: () => ({}),
    })
    const wrapper = mount(AIChatLog, {
      props: {
        messages: store.messages.value, streaming: false, streamingContent: '', loading: false, assistantName: 'Tully', locale: 'en-US',
        proposalFor: store.proposedJobApply, resumeName: (id: string) => (id === 'r-1' ? 'Gameplay CV' : undefined),
        jobApplyAvailable: available, startingFor: null,
        onStart: (id: string, action: never) => store.startJobApplyFromChat(id, action),
        onDismiss: (id: string) => store.dismissJobApply(id),
      },
      global,
    })
    return { store, wrapper }
  }

  // The card is loaded on demand, so it appears a moment after the log.
  async function cardOf(wrapper: ReturnType<typeof mountLog>['wrapper']) {
    for (let tries = 0; tries < 200 && !wrapper.find('[data-testid="ai-job-apply-card"]').exists(); tries++) {
      await flushPromises()
      await new Promise(resolve => setTimeout(resolve, 5))
    }
    return wrapper.get('[data-testid="ai-job-apply-card"]')
  }

  it('shows the proposal and sends nothing until "Start job apply" is clicked', async () => {
    const { wrapper } = mountLog(true)
    const card = await cardOf(wrapper)
    expect(card.get('[data-testid="ai-job-apply-url"]').text()).toBe('jobs.test/roles/42')
    expect(card.text()).toContain('Gameplay CV')
    expect(card.text()).toContain('c-9')
    await flushPromises()
    expect(posts()).toEqual([])
    await card.get('[data-testid="ai-job-apply-start"]').trigger('click')
    for (let tries = 0; tries < 400 && posts().length === 0; tries++) await new Promise(resolve => setTimeout(resolve, 5))
    expect(posts().map(r => JSON.parse(r.body.toString()))).toEqual([
      { action: 'job_apply', jobUrl: 'https://jobs.test/roles/42?src=chat', resumeId: 'r-1', coverLetterId: 'c-9' },
    ])
  })

  it('keeps the start disabled while the stack cannot start runs from chat, and dismissing removes the card', async () => {
    server.requests.length = 0
    const { wrapper, store } = mountLog(false)
    const start = (await cardOf(wrapper)).get('[data-testid="ai-job-apply-start"]')
    expect(start.attributes('disabled')).toBeDefined()
    expect(wrapper.get('[data-testid="ai-job-apply-unavailable"]').text()).toBe('Starting applications from chat is not available yet.')
    await start.trigger('click')
    await wrapper.get('[data-testid="ai-job-apply-dismiss"]').trigger('click')
    expect(store.proposedJobApply(reply)).toBeUndefined()
    await flushPromises()
    expect(wrapper.find('[data-testid="ai-job-apply-card"]').exists()).toBe(false)
    expect(posts()).toEqual([])
  })
})

describe('provider card', () => {
  it.each([
    [{ labelKey: 'aiDashboard.badges.healthy', tone: 'success' }, true, 'Healthy', false],
    [{ labelKey: 'aiDashboard.badges.notConfigured', tone: 'warning' }, false, 'Not configured', true],
  ] as const)('%j', (badge, configured, text, testDisabled) => {
    const wrapper = mount(AIProviderCard, { props: { provider: 'local', badge, configured, testing: false, result: { valid: false, message: 'Start the server.' } }, global })
    expect(wrapper.get('[data-testid="ai-provider-badge"]').text()).toBe(text)
    expect(wrapper.text()).toContain('RamaLama or Ollama with private, local-first execution.')
    expect(wrapper.get('[data-testid="ai-provider-result"]').text()).toBe('Connectivity failed — Start the server.')
    expect(wrapper.get('[data-testid="ai-provider-test"]').attributes('disabled') !== undefined).toBe(testDisabled)
  })
})
