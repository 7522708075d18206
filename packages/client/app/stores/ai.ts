// The AI store: the chat conversation with the assistant (streamed over the chat channel, HTTP as fallback), the
// job-apply action a reply may propose, the one-shot analyses and the readiness and usage reads of the AI pages.
import type { Ref } from 'vue'
import { useNuxtApp, useRouter, useRuntimeConfig, useState } from '#imports'
import { findJobApplyAction, type JobApplyAction } from '~/utils/chatActions'
import { buildChatContext, type ChatWorkspaceState, type RouteView } from '~/utils/chatContext'
import { greetingMessage, randomUuid, type ChatMessage } from '~/utils/chatMessages'
import { isRecord } from '~/utils/coerce'
import { STATE_SLOTS } from '~/utils/stateSlots'
import { assertNoError, withLoading } from '~/utils/storeHelpers'
import type { ApiClient } from '~/utils/transport/apiClient'
import { streamChatOverSocket, type ChatStreamOptions, type ChatStreamResult } from '~/utils/transport/chatChannel'
import { websocketUrl, WS_CHANNEL_PATHS } from '~/utils/transport/websocketUrl'
import type { ToastService } from '~/utils/ui/toastService'

type Translate = (key: string, values?: Record<string, unknown>) => string

export interface AiStoreDeps {
  api: ApiClient
  messages: Ref<ChatMessage[]>
  sessionId: Ref<string>
  streaming: Ref<boolean>
  streamingContent: Ref<string>
  loading: Ref<boolean>
  /** Ids of the replies whose job-apply proposal was dismissed or started. */
  handledActions: Ref<string[]>
  t: Translate
  toast: Pick<ToastService, 'success' | 'error'>
  streamChat: (options: Omit<ChatStreamOptions, 'url'>) => Promise<ChatStreamResult>
  currentRoute: () => RouteView
  workspace: () => ChatWorkspaceState
  now?: () => Date
}

// The stack keeps the whole history; the log shown here keeps the newest messages only, so a long session stays light.
export const MAX_CHAT_MESSAGES = 400

interface Reply {
  content: string
  id?: string
  sessionId?: string
  timestamp?: string
  provider?: string
  model?: string
}

const textOrUndefined = (value: unknown) => (typeof value === 'string' && value !== '' ? value : undefined)

function replyFrom(source: Record<string, unknown>, content: string): Reply {
  const reply: Reply = { content }
  for (const field of ['id', 'sessionId', 'timestamp', 'provider', 'model'] as const) {
    const value = textOrUndefined(source[field])
    if (value) reply[field] = value
  }
  return reply
}

export function createAiStore(deps: AiStoreDeps) {
  const { api, messages, sessionId, streaming, streamingContent, loading, handledActions, t, toast, streamChat } = deps
  const now = deps.now ?? (() => new Date())
  const aiApi = () => api.api.ai

  const append = (message: ChatMessage) => {
    messages.value = [...messages.value, message].slice(-MAX_CHAT_MESSAGES)
  }
  const greeting = () => greetingMessage(t('aiChatCommon.greeting'), now)

  if (messages.value.length === 0) messages.value = [greeting()]
  if (sessionId.value === '') sessionId.value = randomUuid()

  const buildCurrentContext = (source?: string | null) => buildChatContext(deps.currentRoute(), deps.workspace(), source)

  async function streamedReply(content: string): Promise<Reply | undefined> {
    const result = await streamChat({
      content,
      sessionId: sessionId.value,
      onSessionId: (id) => { sessionId.value = id },
      onChunk: (chunk) => { streamingContent.value += chunk },
    })
    const text = result.reply.trim()
    if (text === '') return undefined
    return replyFrom({ ...result }, text)
  }

  async function httpReply(content: string, source?: string | null): Promise<Reply | undefined> {
    const { data, error } = await aiApi().chat.post({ message: content, sessionId: sessionId.value, context: buildCurrentContext(source) })
    if (error || !isRecord(data)) return undefined
    if (typeof data.sessionId === 'string' && data.sessionId !== '') sessionId.value = data.sessionId
    const text = typeof data.message === 'string' ? data.message.trim() : ''
    return text === '' ? undefined : replyFrom(data, text)
  }

  /** Sends one message: streamed first, over HTTP with the page context when that yields nothing. */
  function sendMessage(text: string, source?: string | null): Promise<ChatMessage | null> {
    const content = text.trim()
    if (content === '') return Promise.resolve(null)
    return withLoading(loading, async () => {
      append({ id: randomUuid(), role: 'user', content, timestamp: now().toISOString(), sessionId: sessionId.value })
      streaming.value = true
      streamingContent.value = ''
      let reply: Reply | undefined
      try {
        reply = await streamedReply(content)
      }
      catch {
        // A failed, closed or refused stream falls back to HTTP silently.
      }
      if (!reply) {
        try {
          reply = await httpReply(content, source)
        }
        catch {
          reply = undefined
        }
      }
      streaming.value = false
      streamingContent.value = ''
      if (!reply) {
        toast.error(t('aiChatCommon.toasts.chatFailed'))
        append({ id: randomUuid(), role: 'assistant', content: t('aiChatCommon.errorReply'), timestamp: now().toISOString(), sessionId: sessionId.value })
        return null
      }
      const message: ChatMessage = {
        id: reply.id ?? randomUuid(),
        role: 'assistant',
        content: reply.content,
        timestamp: reply.timestamp ?? now().toISOString(),
        sessionId: reply.sessionId ?? sessionId.value,
      }
      if (reply.provider) message.provider = reply.provider
      if (reply.model) message.model = reply.model
      append(message)
      return message
    })
  }

  function clearMessages(): void {
    sessionId.value = randomUuid()
    messages.value = [greeting()]
    streamingContent.value = ''
    handledActions.value = []
  }

  /** The job-apply action a reply proposes and the user has not yet dismissed or started. */
  function proposedJobApply(message: ChatMessage): JobApplyAction | undefined {
    if (message.role !== 'assistant' || handledActions.value.includes(message.id)) return undefined
    return findJobApplyAction(message.content)
  }

  const markHandled = (messageId: string) => {
    if (!handledActions.value.includes(messageId)) handledActions.value = [...handledActions.value, messageId].slice(-MAX_CHAT_MESSAGES)
  }

  /** Starts the run the user confirmed on a reply's proposal; never called by a reply on its own. */
  function startJobApplyFromChat(messageId: string, action: JobApplyAction): Promise<string | null> {
    return withLoading(loading, async () => {
      const body: Record<string, string> = { action: 'job_apply', jobUrl: action.jobUrl, resumeId: action.resumeId }
      if (action.coverLetterId) body.coverLetterId = action.coverLetterId
      if (action.jobId) body.jobId = action.jobId
      let runId: string | undefined
      try {
        const { data, error } = await aiApi()['automation-action'].post(body)
        if (!error && isRecord(data) && typeof data.runId === 'string' && data.runId !== '') runId = data.runId
      }
      catch {
        runId = undefined
      }
      if (!runId) {
        toast.error(t('aiChatCommon.toasts.jobApplyFailed'))
        return null
      }
      const started = t('aiChatCommon.toasts.jobApplyStarted', { runId })
      toast.success(started)
      markHandled(messageId)
      append({ id: randomUuid(), role: 'assistant', content: `${started} ${t('aiChatCommon.viewRuns')}: /automation/runs`, timestamp: now().toISOString(), sessionId: sessionId.value })
      return runId
    })
  }

  async function oneShot(segment: 'analyze-resume' | 'match-jobs', resumeId: string, failureKey: string): Promise<unknown> {
    return withLoading(loading, async () => {
      const { data, error } = await aiApi()[segment].post({ resumeId })
      assertNoError(error, t(failureKey))
      return data
    })
  }

  const analyzeResume = (resumeId: string) => oneShot('analyze-resume', resumeId, 'apiErrors.ai.analyzeResumeFailed')
  const matchJobs = (resumeId: string) => oneShot('match-jobs', resumeId, 'apiErrors.ai.matchJobsFailed')

  /** The stack's readiness per provider; `refresh` makes it probe every configured provider again. */
  async function fetchModels(options: { refresh?: boolean } = {}): Promise<unknown> {
    const { data, error } = await aiApi().models.get(options.refresh ? { query: { refresh: 'true' } } : undefined)
    assertNoError(error, t('apiErrors.ai.modelsFailed'))
    return data
  }

  async function fetchUsage(): Promise<unknown> {
    const { data, error } = await aiApi().usage.get()
    assertNoError(error, t('apiErrors.ai.usageFailed'))
    return data
  }

  return {
    messages, sessionId, streaming, streamingContent, loading,
    sendMessage, clearMessages, buildCurrentContext, proposedJobApply, dismissJobApply: markHandled, startJobApplyFromChat,
    analyzeResume, matchJobs, fetchModels, fetchUsage,
  }
}

export type AiStore = ReturnType<typeof createAiStore>

export function useAiStore(): AiStore {
  const app = useNuxtApp()
  const router = useRouter()
  // The chat channel alone, not useLiveChannels: the other two channels' event schemas would ride along in both AI pages.
  const config = useRuntimeConfig().public
  const t: Translate = (key, values) => (app.$i18n as { t: (key: string, values?: Record<string, unknown>) => string }).t(key, values ?? {})
  // The shared slots the chat context counts. Read without an initial value: each area's store owns its slot and
  // sets its own default when it first uses it.
  const resumes = useState<unknown>(STATE_SLOTS.resumesList)
  const jobs = useState<unknown>(STATE_SLOTS.jobsList)
  const currentStudio = useState<unknown>(STATE_SLOTS.studioCurrent)
  const interviewSessions = useState<unknown>(STATE_SLOTS.interviewSessions)
  const portfolioProjects = useState<unknown>(STATE_SLOTS.portfolioProjects)
  const portfolioData = useState<unknown>(STATE_SLOTS.portfolioData)
  return createAiStore({
    api: app.$api as ApiClient,
    messages: useState<ChatMessage[]>(STATE_SLOTS.aiMessages, () => []),
    sessionId: useState<string>(STATE_SLOTS.aiSessionId, () => randomUuid()),
    streaming: useState<boolean>(STATE_SLOTS.aiStreaming, () => false),
    streamingContent: useState<string>(STATE_SLOTS.aiStreamingContent, () => ''),
    loading: useState<boolean>(STATE_SLOTS.aiLoading, () => false),
    handledActions: useState<string[]>(STATE_SLOTS.aiHandledActions, () => []),
    t,
    toast: app.$toast as ToastService,
    streamChat: options => streamChatOverSocket({ ...options, url: websocketUrl(WS_CHANNEL_PATHS.chat, config, window.location.href) }),
    currentRoute: () => router.currentRoute.value as RouteView,
    workspace: () => ({
      resumes: resumes.value, jobs: jobs.value, currentStudio: currentStudio.value,
      interviewSessions: interviewSessions.value,
      portfolioProjects: Array.isArray(portfolioProjects.value) ? portfolioProjects.value : portfolioData.value,
    }),
  })
}
