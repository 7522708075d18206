// The per-host politeness gate: one request at a time per host, a delay between two requests to it (a larger
// robots.txt Crawl-delay wins, capped at 10 s), robots.txt read once per host, one back-off on 429/503, and a host
// that refused automated access (403 or a bot check) is not asked again in this run.

export const userAgentToken = 'TullyForge'
const maxCrawlDelayMs = 10_000
const maxRetryAfterMs = 60_000
const defaultRetryAfterMs = 5_000
const robotsMaxBytes = 512 * 1024

const sleep = (ms, signal) =>
  new Promise((resolve) => {
    if (ms <= 0 || signal?.aborted) return resolve()
    const timer = setTimeout(resolve, ms)
    signal?.addEventListener('abort', () => { clearTimeout(timer); resolve() }, { once: true })
  })

// robots.txt → {rules: [{allow, pattern}], crawlDelayMs} for our agent (its own group, else `*`).
export function parseRobots(text) {
  const groups = []
  let current = null
  let lastWasAgent = false
  for (const rawLine of String(text).split(/\r?\n/).slice(0, 10_000)) {
    const line = rawLine.replace(/#.*/, '').trim()
    const colon = line.indexOf(':')
    if (colon < 0) continue
    const field = line.slice(0, colon).trim().toLowerCase()
    const value = line.slice(colon + 1).trim()
    if (field === 'user-agent') {
      if (!lastWasAgent) groups.push((current = { agents: [], rules: [], crawlDelayMs: 0 }))
      current.agents.push(value.toLowerCase())
      lastWasAgent = true
      continue
    }
    lastWasAgent = false
    if (!current) continue
    if (field === 'disallow' && value) current.rules.push({ allow: false, pattern: value })
    if (field === 'allow' && value) current.rules.push({ allow: true, pattern: value })
    if (field === 'crawl-delay') {
      const seconds = Number(value)
      if (Number.isFinite(seconds) && seconds > 0) current.crawlDelayMs = Math.min(seconds * 1000, maxCrawlDelayMs)
    }
  }
  const ours = groups.find((g) => g.agents.some((a) => a !== '*' && userAgentToken.toLowerCase().includes(a)))
  const group = ours ?? groups.find((g) => g.agents.includes('*'))
  return { rules: group?.rules ?? [], crawlDelayMs: group?.crawlDelayMs ?? 0 }
}

function patternMatches(pattern, path) {
  const anchored = pattern.endsWith('$')
  const body = anchored ? pattern.slice(0, -1) : pattern
  const regex = body.split('*').map((part) => part.replace(/[.+?^${}()|[\]\\]/g, '\\$&')).join('.*')
  return new RegExp(`^${regex}${anchored ? '$' : ''}`).test(path)
}

// The longest matching rule decides; an Allow wins a tie.
export function robotsAllows(robots, url) {
  const { pathname, search } = new URL(url)
  const path = pathname + search
  let best = null
  for (const rule of robots.rules) {
    if (!patternMatches(rule.pattern, path)) continue
    const longer = !best || rule.pattern.length > best.pattern.length
    const tieAllow = best && rule.pattern.length === best.pattern.length && rule.allow
    if (longer || tieAllow) best = rule
  }
  return !best || best.allow
}

export function retryAfterMs(header, now = Date.now()) {
  if (typeof header !== 'string' || header.trim() === '') return defaultRetryAfterMs
  const seconds = Number(header.trim())
  const ms = Number.isFinite(seconds) ? seconds * 1000 : Date.parse(header) - now
  return Number.isFinite(ms) ? Math.min(Math.max(ms, 0), maxRetryAfterMs) : defaultRetryAfterMs
}

export class PolitenessGate {
  // delayMs: the rule's delay; label: the site's name in messages; deadline: epoch ms; signal: ends every wait.
  constructor({ delayMs, label, deadline, signal, fetchText = fetchRobotsText }) {
    this.delayMs = delayMs
    this.label = label
    this.deadline = deadline
    this.signal = signal
    this.fetchText = fetchText
    this.hosts = new Map()  // host → {robots, crawlDelayMs, last, backedOff, stopped, queue}
  }

  host(url) {
    const key = new URL(url).host
    if (!this.hosts.has(key)) this.hosts.set(key, { robots: null, crawlDelayMs: 0, last: 0, backedOff: false, stopped: '', queue: Promise.resolve() })
    return this.hosts.get(key)
  }

  stoppedMessage(url) {
    return this.host(url).stopped
  }

  // Reads robots.txt once per host. Unreadable or absent: everything is allowed.
  async robots(url) {
    const state = this.host(url)
    if (!state.robots) {
      state.robots = (async () => {
        const robotsUrl = new URL('/robots.txt', url).href
        await this.waitTurn(url)
        const text = await this.fetchText(robotsUrl, this.remainingMs()).catch(() => '')
        this.finished(url)
        const robots = parseRobots(text)
        state.crawlDelayMs = robots.crawlDelayMs
        return robots
      })()
    }
    return state.robots
  }

  async allows(url) {
    return robotsAllows(await this.robots(url), url)
  }

  remainingMs() {
    return Math.max(0, this.deadline - Date.now())
  }

  // Waits until this host may be asked again, then claims the slot (requests to one host are serialised).
  async waitTurn(url) {
    const state = this.host(url)
    const turn = state.queue.then(async () => {
      await sleep(state.last + Math.max(this.delayMs, state.crawlDelayMs) - Date.now(), this.signal)
      state.last = Date.now()
    })
    state.queue = turn.catch(() => {})
    return turn
  }

  // Marks the end of a request, so the delay counts from when the host finished answering, not from when it was
  // asked.
  finished(url) {
    this.host(url).last = Date.now()
  }

  // What to do with an HTTP status: 'ok', 'retry' (after waitMs; once per host), or 'stop' (message set).
  judge(url, status, retryAfter) {
    const state = this.host(url)
    if (status === 403) {
      state.stopped = `${this.label} refused automated access (HTTP 403).`
      return { action: 'stop', message: state.stopped }
    }
    if (status === 429 || status === 503) {
      if (!state.backedOff) {
        state.backedOff = true
        return { action: 'retry', waitMs: Math.min(retryAfterMs(retryAfter), this.remainingMs()) }
      }
      state.stopped = `${this.label} kept refusing requests (HTTP ${status}) after a back-off; stopped asking it.`
      return { action: 'stop', message: state.stopped }
    }
    return { action: 'ok' }
  }

  botCheck(url) {
    const state = this.host(url)
    state.stopped = `${this.label} refused automated access (HTTP 403).`
    return state.stopped
  }

  pause(ms) {
    return sleep(ms, this.signal)
  }
}

async function fetchRobotsText(url, remainingMs) {
  // A redirect is not followed: it could lead anywhere, private addresses included. No robots.txt then.
  const response = await fetch(url, {
    redirect: 'manual',
    signal: AbortSignal.timeout(Math.max(1, Math.min(10_000, remainingMs))),
    headers: { 'user-agent': userAgentToken },
  })
  if (!response.ok) return ''
  const text = await response.text()
  return text.slice(0, robotsMaxBytes)
}
