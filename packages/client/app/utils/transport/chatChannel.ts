// The chat channel: one socket per message; the reply streams in as chunks.
import { isRecord } from '../coerce'
import { parseStrictJson } from '../strictJson'

export interface ChatStreamOptions {
  url: string
  content: string
  sessionId?: string | null
  /** Called as soon as the stack names the session, so the store can keep it even if the stream fails later. */
  onSessionId?: (sessionId: string) => void
  onChunk?: (chunk: string) => void
  createSocket?: (url: string) => WebSocket
}

export interface ChatStreamResult {
  reply: string
  sessionId?: string
  /** Named by `stream_end` when the stack sends them as texts: the stored reply's id, its time and who answered. */
  id?: string
  timestamp?: string
  provider?: string
  model?: string
}

const END_FIELDS = ['id', 'timestamp', 'provider', 'model'] as const

export const CHAT_CONNECTION_FAILED = 'chat_ws_connection_failed'
export const CHAT_CLOSED_EARLY = 'chat_ws_closed_early'
export const CHAT_STREAM_ERROR = 'AI streaming error'

/** Sends one message and resolves with the full reply; only the first outcome counts. */
export function streamChatOverSocket(options: ChatStreamOptions): Promise<ChatStreamResult> {
  return new Promise((resolve, reject) => {
    let socket: WebSocket
    try {
      socket = options.createSocket ? options.createSocket(options.url) : new WebSocket(options.url)
    }
    catch {
      reject(new Error(CHAT_CONNECTION_FAILED))
      return
    }
    let settled = false
    let reply = ''
    let sessionId = typeof options.sessionId === 'string' && options.sessionId !== '' ? options.sessionId : undefined

    const finish = (outcome: () => void) => {
      if (settled) return
      settled = true
      outcome()
      if (socket.readyState === WebSocket.OPEN || socket.readyState === WebSocket.CONNECTING) socket.close()
    }

    socket.addEventListener('open', () => {
      socket.send(JSON.stringify({ content: options.content, sessionId: options.sessionId ?? null }))
    })
    socket.addEventListener('message', (event) => {
      if (settled || typeof event.data !== 'string') return
      const frame = parseStrictJson(event.data)
      if (!isRecord(frame)) return
      if (typeof frame.sessionId === 'string' && frame.sessionId !== '') {
        sessionId = frame.sessionId
        options.onSessionId?.(sessionId)
      }
      switch (frame.type) {
        case 'stream_chunk':
          if (typeof frame.chunk === 'string' && frame.chunk !== '') {
            reply += frame.chunk
            options.onChunk?.(frame.chunk)
          }
          break
        case 'stream_end': {
          const result: ChatStreamResult = { reply, sessionId }
          for (const field of END_FIELDS) {
            if (typeof frame[field] === 'string' && frame[field] !== '') result[field] = frame[field]
          }
          finish(() => resolve(result))
          break
        }
        case 'error': {
          const message = typeof frame.message === 'string' && frame.message.trim() !== '' ? frame.message : CHAT_STREAM_ERROR
          finish(() => reject(new Error(message)))
          break
        }
      }
    })
    socket.addEventListener('error', () => finish(() => reject(new Error(CHAT_CONNECTION_FAILED))))
    socket.addEventListener('close', () => finish(() => reject(new Error(CHAT_CLOSED_EARLY))))
  })
}
