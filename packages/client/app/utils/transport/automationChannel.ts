// The automation channel: one socket per watched run, subscribed on open and unsubscribed when watching stops.
import type { RunEvent } from '../records/runs/runEvents'
import { parseStrictJson } from '../strictJson'

// The event schema (and the schema library under it) loads with the first watched run, not with the pages that may
// watch one: it is the largest part of their code, and no frame can arrive before a socket is open.
let eventReader: Promise<typeof import('../records/runs/runEvents')['readRunEvent']> | undefined
const loadEventReader = () => (eventReader ??= import('../records/runs/runEvents').then(
  module => module.readRunEvent,
  (error: unknown) => {
    // A chunk that could not load is asked for again by the next watched run.
    eventReader = undefined
    throw error
  },
))

export interface RunWatchOptions {
  url: string
  runId: string
  onEvent: (event: RunEvent) => void
  /** Connection state changes, for a live indicator. */
  onStatus?: (status: 'open' | 'closed' | 'error') => void
  createSocket?: (url: string) => WebSocket
}

/** Starts watching; the returned function stops (safe to call more than once). Failures only end the events. */
export function watchRun(options: RunWatchOptions): () => void {
  let socket: WebSocket
  try {
    socket = options.createSocket ? options.createSocket(options.url) : new WebSocket(options.url)
  }
  catch {
    options.onStatus?.('error')
    return () => {}
  }
  let stopped = false
  // Frames are read one after the other, so events keep their order while the reader loads.
  let delivery = loadEventReader().then(() => undefined, () => undefined)

  socket.addEventListener('open', () => {
    if (stopped) return
    socket.send(JSON.stringify({ type: 'subscribe', runId: options.runId }))
    options.onStatus?.('open')
  })
  socket.addEventListener('message', (event) => {
    if (stopped || typeof event.data !== 'string') return
    const frame = parseStrictJson(event.data)
    delivery = delivery.then(async () => {
      const readRunEvent = await loadEventReader()
      const runEvent = stopped ? undefined : readRunEvent(frame)
      if (runEvent) options.onEvent(runEvent)
    }).catch(() => undefined)
  })
  socket.addEventListener('error', () => options.onStatus?.('error'))
  socket.addEventListener('close', () => options.onStatus?.('closed'))

  return () => {
    if (stopped) return
    stopped = true
    if (socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify({ type: 'unsubscribe', runId: options.runId }))
    if (socket.readyState === WebSocket.OPEN || socket.readyState === WebSocket.CONNECTING) socket.close()
  }
}
