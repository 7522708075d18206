// Where the three live channels connect.
import { resolveBase } from './apiUrl'

export const WS_CHANNEL_PATHS = {
  chat: '/api/ws/chat',
  automation: '/api/ws/automation',
  interview: '/api/ws/interview',
} as const
export type WsChannel = keyof typeof WS_CHANNEL_PATHS

/**
 * `wsBase`, else `apiBase`, else "/", resolved against the page; a ws(s) base is kept, an http(s) one becomes
 * wss on an HTTPS page and ws otherwise.
 */
export function websocketUrl(path: string, config: { wsBase?: unknown, apiBase?: unknown }, pageUrl: string): string {
  const pick = (value: unknown) => (typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined)
  const base = pick(config.wsBase) ?? pick(config.apiBase) ?? '/'
  let resolved: string
  if (/^wss?:\/\//i.test(base)) resolved = base.endsWith('/') ? base.slice(0, -1) : base
  else {
    const http = resolveBase(base, pageUrl)
    const secure = new URL(pageUrl).protocol === 'https:'
    resolved = http.replace(/^https?:/i, secure ? 'wss:' : 'ws:')
  }
  return `${resolved}${path.startsWith('/') ? path : `/${path}`}`
}
