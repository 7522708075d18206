// One guarded browser session for a scrape: a context that refuses downloads and closes popups, a request guard
// (http(s) only, no media or fonts, no private addresses but the start origin, no top-level navigation off the
// allowed hosts), page loads through the politeness gate with a per-page time-out, and numbered screenshots.
import { mkdir } from 'node:fs/promises'
import { join } from 'node:path'

import { AddressGuard } from './address_guard.mjs'

const maxScreenshots = 10
const deadlineReserveMs = 2_000  // left for the last messages and the browser's close
const botCheckTitle = /just a moment|attention required|are you (a )?(robot|human)|captcha|access denied|bot check/i

export class ScrapeSession {
  constructor({ browser, gate, emit, deadline, pageTimeoutMs, runDir, screenshots, label }) {
    Object.assign(this, { browser, gate, emit, deadline, pageTimeoutMs, runDir, label })
    this.screenshotsOn = screenshots === true
    this.screenshotCount = 0
    this.addresses = new AddressGuard()
    this.navigationHosts = new Set()
    this.leftSite = new WeakMap()  // page → the host it last tried to leave for
  }

  async start() {
    this.context = await this.browser.newContext({ acceptDownloads: false, serviceWorkers: 'block' })
    this.context.on('page', (page) => this.guardPage(page))
    await this.context.route('**/*', (route) => this.filter(route))
  }

  // The first page of the run: the browser is ready for work.
  async firstPage() {
    const page = await this.newPage()
    this.emit({ type: 'browser_ready' })
    return page
  }

  guardPage(page) {
    page.on('dialog', (dialog) => dialog.dismiss().catch(() => {}))
    page.on('download', (download) => download.cancel().catch(() => {}))
    page.on('popup', (popup) => popup.close().catch(() => {}))
  }

  async newPage() {
    const page = await this.context.newPage()
    return page
  }

  // Sets where the pages of this part of the run may go: top-level navigation only to these hosts, private
  // addresses only to these exact origins.
  restrictTo(...urls) {
    const list = urls.filter(Boolean)
    this.navigationHosts = new Set(list.map((url) => new URL(url).host))
    this.addresses.allowOrigins(...list)
  }

  async filter(route) {
    const request = route.request()
    const url = request.url()
    try {
      if (url.startsWith('data:') || url.startsWith('blob:')) return await route.continue()
      const parsed = new URL(url)
      const type = request.resourceType()
      if (request.isNavigationRequest() && request.frame() === request.frame().page().mainFrame() &&
          !this.navigationHosts.has(parsed.host)) {
        // A 204 cancels the navigation without replacing the page, so a page that sends itself elsewhere keeps its
        // content for the extraction (an abort would commit an error page).
        this.leftSite.set(request.frame().page(), parsed.host)
        return await route.fulfill({ status: 204, body: '' })
      }
      const blocked = (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') ||
        type === 'media' || type === 'font' || !(await this.addresses.permits(url))
      return blocked ? await route.abort('blockedbyclient') : await route.continue()
    } catch {
      await route.abort('blockedbyclient').catch(() => {})
    }
  }

  remainingMs() {
    return this.deadline - deadlineReserveMs - Date.now()
  }

  // Time for one more page load?
  hasTimeFor(pages = 1) {
    return this.remainingMs() > Math.min(this.pageTimeoutMs, 2_000) * pages
  }

  // Loads url in page. Answers {ok}, {skipped: message} (robots.txt) or {error: message}.
  async open(page, url) {
    const stopped = this.gate.stoppedMessage(url)
    if (stopped) return { error: stopped }
    if (!(await this.gate.allows(url))) return { skipped: "Disallowed by the site's robots.txt" }
    for (let attempt = 0; ; attempt++) {
      const timeout = Math.min(this.pageTimeoutMs, this.remainingMs())
      if (timeout <= 0) return { error: `The run's time ran out before ${url} was read.` }
      await this.gate.waitTurn(url)
      let response
      this.leftSite.delete(page)
      try {
        response = await page.goto(url, { waitUntil: 'domcontentloaded', timeout })
      } catch (error) {
        this.gate.finished(url)
        return { error: this.describeLoadError(error, url, timeout, this.leftSite.get(page)) }
      }
      this.gate.finished(url)
      const left = this.leftSite.get(page) || (new URL(page.url()).host !== new URL(url).host ? new URL(page.url()).host : '')
      if (left) {
        return { error: `${url} led to another site (${left}); it was not followed.` }
      }
      const verdict = this.gate.judge(url, response?.status() ?? 200, await response?.headerValue('retry-after'))
      if (verdict.action === 'retry' && attempt === 0) {
        await this.gate.pause(verdict.waitMs)
        continue
      }
      if (verdict.action !== 'ok') return { error: verdict.message ?? this.gate.stoppedMessage(url) }
      if (response && response.status() >= 400) return { error: `${this.label} answered HTTP ${response.status()} for ${url}.` }
      if (await this.looksLikeBotCheck(page)) return { error: this.gate.botCheck(url) }
      return { ok: true }
    }
  }

  async looksLikeBotCheck(page) {
    const title = await page.title().catch(() => '')
    if (botCheckTitle.test(title.slice(0, 300))) return true
    return (await page.$('iframe[src*="captcha"], iframe[src*="challenge"], #challenge-form').catch(() => null)) !== null
  }

  describeLoadError(error, url, timeout, leftFor) {
    const text = String(error?.message ?? error)
    if (/Timeout/i.test(error?.name ?? '') || /timeout/i.test(text.split('\n')[0])) {
      return `${url} did not load within ${Math.round(timeout / 100) / 10} s.`
    }
    if (leftFor) return `${url} led to another site (${leftFor}); it was not followed.`
    if (/ERR_BLOCKED_BY_CLIENT/.test(text)) return `${url} was blocked: it is not on the site being read.`
    const reason = text.match(/net::(ERR_[A-Z_]+)/)?.[1] ?? 'the connection failed'
    return `Could not reach ${this.label}: ${reason}.`
  }

  // Saves a numbered screenshot (at most 10 per run) and announces it.
  async screenshot(page, label) {
    if (!this.screenshotsOn || this.screenshotCount >= maxScreenshots || !this.runDir) return
    const file = `${String(this.screenshotCount + 1).padStart(3, '0')}.png`
    try {
      const dir = join(this.runDir, 'screenshots')
      await mkdir(dir, { recursive: true })
      await page.screenshot({ path: join(dir, file), timeout: Math.max(1, Math.min(5_000, this.remainingMs())) })
      this.screenshotCount++
      this.emit({ type: 'screenshot', file, label: label.slice(0, 200) })
    } catch (error) {
      this.emit({ type: 'warning', message: `A screenshot could not be saved: ${String(error?.message ?? error).split('\n')[0].slice(0, 300)}` })
    }
  }

  async close() {
    await this.context?.close().catch(() => {})
  }
}

// Runs a scrape under the runner (runner.mjs): its browser, its message writer (messages keep their order: each
// line is written before the next send starts), its deadline and stop signal.
export async function runUnderRunner(context, scrape) {
  const browser = await context.launchBrowser()
  const emit = ({ type, ...members }) => {
    context.send(type, members).catch(() => {})
  }
  const job = { ...context.job, input: context.input, runDir: context.runDir, deadline: context.deadline }
  return scrape(job, { browser, emit, signal: context.signal })
}
