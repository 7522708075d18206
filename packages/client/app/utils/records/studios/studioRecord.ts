// The studio record as far as the client reads it so far: its id and name (the chat context names the current studio).
import { isRecord } from '../../coerce'

export interface StudioSummary {
  id: string
  name: string
}

/** A studio with a non-blank id; undefined otherwise. A `data` envelope is unwrapped. */
export function readStudioSummary(body: unknown): StudioSummary | undefined {
  const record = isRecord(body) && isRecord(body.data) ? body.data : body
  if (!isRecord(record)) return undefined
  const id = typeof record.id === 'string' ? record.id.trim() : typeof record.id === 'number' ? String(record.id) : ''
  if (id === '') return undefined
  return { id, name: typeof record.name === 'string' ? record.name.trim() : '' }
}
