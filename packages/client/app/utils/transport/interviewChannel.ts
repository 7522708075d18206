// The interview channel: one socket per open session page. Answers go out as `submit_response`; the matching
// `response_feedback` comes back. Anything that does not arrive in time makes the page use its REST call instead.
import { ref, type Ref } from 'vue'
import { isRecord } from '../coerce'
import { parseStrictJson } from '../strictJson'

export interface InterviewFeedback {
  sessionId: string
  feedback: unknown
  error: string | null
  questionIndex: number
  isComplete: boolean
  responseIndex: number
}

export interface InterviewChannelOptions {
  url: string
  createSocket?: (url: string) => WebSocket
  openTimeoutMs?: number
  feedbackTimeoutMs?: number
  pollIntervalMs?: number
}

export const OPEN_TIMEOUT_MS = 1500
export const FEEDBACK_TIMEOUT_MS = 20_000
export const FEEDBACK_POLL_MS = 50

export function readInterviewFeedback(value: unknown): InterviewFeedback | undefined {
  if (!isRecord(value) || value.type !== 'response_feedback') return undefined
  if (typeof value.sessionId !== 'string' || value.sessionId === '') return undefined
  return {
    sessionId: value.sessionId,
    feedback: value.feedback === undefined ? null : value.feedback,
    error: typeof value.error === 'string' ? value.error : null,
    questionIndex: typeof value.questionIndex === 'number' && Number.isFinite(value.questionIndex) ? value.questionIndex : 0,
    isComplete: value.isComplete === true,
    responseIndex: typeof value.responseIndex === 'number' && Number.isFinite(value.responseIndex) ? value.responseIndex : 0,
  }
}

const sleep = (ms: number) => new Promise(resolve => setTimeout(resolve, ms))

export interface InterviewChannel {
  connected: Ref<boolean>
  lastFeedback: Ref<InterviewFeedback | null>
  open: () => void
  /** The feedback, or undefined when the socket could not deliver it (the caller then uses REST). */
  submit: (sessionId: string, content: string) => Promise<InterviewFeedback | undefined>
  close: () => void
}

export function createInterviewChannel(options: InterviewChannelOptions): InterviewChannel {
  const openTimeout = options.openTimeoutMs ?? OPEN_TIMEOUT_MS
  const feedbackTimeout = options.feedbackTimeoutMs ?? FEEDBACK_TIMEOUT_MS
  const pollInterval = options.pollIntervalMs ?? FEEDBACK_POLL_MS
  const connected = ref(false)
  const lastFeedback = ref<InterviewFeedback | null>(null)
  let socket: WebSocket | null = null

  function open(): void {
    if (socket && (socket.readyState === WebSocket.OPEN || socket.readyState === WebSocket.CONNECTING)) return
    let next: WebSocket
    try {
      next = options.createSocket ? options.createSocket(options.url) : new WebSocket(options.url)
    }
    catch {
      connected.value = false
      return
    }
    socket = next
    next.addEventListener('open', () => { connected.value = socket === next })
    next.addEventListener('close', () => { if (socket === next) connected.value = false })
    next.addEventListener('error', () => { if (socket === next) connected.value = false })
    next.addEventListener('message', (event) => {
      if (typeof event.data !== 'string') return
      const feedback = readInterviewFeedback(parseStrictJson(event.data))
      if (feedback) lastFeedback.value = feedback
    })
  }

  async function waitUntil(condition: () => boolean, timeoutMs: number): Promise<boolean> {
    const deadline = Date.now() + timeoutMs
    while (!condition()) {
      if (Date.now() >= deadline) return false
      await sleep(pollInterval)
    }
    return true
  }

  async function submit(sessionId: string, content: string): Promise<InterviewFeedback | undefined> {
    open()
    const current = socket
    if (!current || !(await waitUntil(() => current.readyState === WebSocket.OPEN, openTimeout))) return undefined
    lastFeedback.value = null
    try {
      current.send(JSON.stringify({ type: 'submit_response', sessionId, content }))
    }
    catch {
      return undefined
    }
    const arrived = await waitUntil(() => lastFeedback.value?.sessionId === sessionId, feedbackTimeout)
    return arrived ? lastFeedback.value ?? undefined : undefined
  }

  function close(): void {
    const current = socket
    socket = null
    connected.value = false
    if (current && (current.readyState === WebSocket.OPEN || current.readyState === WebSocket.CONNECTING)) current.close()
  }

  return { connected, lastFeedback, open, submit, close }
}
