// Chat messages as the conversation log holds them, read from anything a reply or a stored slot may contain.
import { asFiniteNumber, isRecord } from './coerce'

export type ChatRole = 'user' | 'assistant'

export interface ChatMessage {
  id: string
  role: ChatRole
  content: string
  timestamp: string
  sessionId?: string
  provider?: string
  model?: string
  confidence?: number
}

/** A random version-4 UUID; `crypto.randomUUID` is missing outside secure contexts, `getRandomValues` is not. */
export function randomUuid(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID()
  const bytes = crypto.getRandomValues(new Uint8Array(16))
  bytes[6] = (bytes[6]! & 0x0f) | 0x40
  bytes[8] = (bytes[8]! & 0x3f) | 0x80
  const hex = Array.from(bytes, byte => byte.toString(16).padStart(2, '0')).join('')
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`
}

const optionalText = (value: unknown) => (typeof value === 'string' && value !== '' ? value : undefined)

/** A chat message, or undefined when the role is unknown; a missing id or time is filled in. */
export function readChatMessage(value: unknown, now: () => Date = () => new Date()): ChatMessage | undefined {
  if (!isRecord(value)) return undefined
  if (value.role !== 'user' && value.role !== 'assistant') return undefined
  const message: ChatMessage = {
    id: optionalText(value.id) ?? randomUuid(),
    role: value.role,
    content: typeof value.content === 'string' ? value.content : '',
    timestamp: optionalText(value.timestamp) ?? now().toISOString(),
  }
  for (const field of ['sessionId', 'provider', 'model'] as const) {
    const text = optionalText(value[field])
    if (text) message[field] = text
  }
  const confidence = asFiniteNumber(value.confidence)
  if (confidence !== undefined) message.confidence = confidence
  return message
}

/** The assistant's opening message, which a new or cleared conversation starts with. */
export function greetingMessage(text: string, now: () => Date = () => new Date()): ChatMessage {
  return { id: randomUuid(), role: 'assistant', content: text, timestamp: now().toISOString() }
}
