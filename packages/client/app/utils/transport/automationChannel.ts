// The automation channel: one socket per watched run, subscribed on open and unsubscribed when watching stops.
import { readRunEvent, type RunEvent } from '../records/runs/runEvents'
import { parseStrictJson } from '../strictJson'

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

  socket.addEventListener('open', () => {
    if (stopped) return
    socket.send(JSON.stringify({ type: 'subscribe', runId: options.runId }))
    options.onStatus?.('open')
  })
  socket.addEventListener('message', (event) => {
    if (stopped || typeof event.data !== 'string') return
    const runEvent = readRunEvent(parseStrictJson(event.data))
    if (runEvent) options.onEvent(runEvent)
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
