// Scrapes one job board: its list pages from the portal's start URL, by the portal's entry in the rule table,
// structured data first, detail pages only for what the list lacks and only while the run has time.
import { ruleFor } from '../portals/rules.mjs'
import {
  cleanPosting, fillGaps, findJobPostings, missingFields, postingFromJsonLd, readDetailFields, readJsonLd,
  readListItems, safeUrl,
} from '../lib/extract.mjs'
import { PolitenessGate } from '../lib/politeness.mjs'
import { runUnderRunner, ScrapeSession } from './visit.mjs'

const maxResultLimit = 200

function positiveInt(value, fallback, max) {
  return Number.isInteger(value) && value > 0 ? Math.min(value, max) : fallback
}

// Timings of the rule entry, unless the job overrides them (tests and benchmarks only).
export function timings(rule, overrides) {
  return {
    hostDelayMs: Number.isInteger(overrides?.hostDelayMs) && overrides.hostDelayMs >= 0 ? overrides.hostDelayMs : rule.hostDelayMs,
    pageTimeoutMs: positiveInt(overrides?.pageTimeoutMs, rule.pageTimeoutMs, 120_000),
  }
}

// The listings the page shows now: JobPosting JSON-LD when there is any (the rule's item selectors only fill its
// gaps, matched by link, else by position), otherwise the rule's item selectors.
export async function readListings(page, rule, base) {
  const structured = findJobPostings(await readJsonLd(page)).map(postingFromJsonLd)
  const items = await readListItems(page, rule.list, 1000)
  if (structured.length === 0) return items.map((item) => cleanPosting(item, base))
  const byUrl = new Map(items.map((item) => [safeUrl(item.url, base), item]))
  return structured.map((posting, index) => {
    const match = byUrl.get(safeUrl(posting.url, base)) ?? items[index] ?? {}
    return cleanPosting(fillGaps(posting, match), base)
  })
}

function listingKey(posting) {
  return posting.url || posting.externalId || `${posting.title ?? ''}\u0000${posting.company ?? ''}`
}

class PortalScrape {
  constructor(job, { browser, emit, signal }) {
    const input = job.input ?? {}
    this.portal = input.portal ?? {}
    this.rule = ruleFor(this.portal.id)
    this.limit = positiveInt(input.resultLimit, 50, maxResultLimit)
    this.emit = emit
    this.signal = signal
    this.errors = []
    this.listed = 0
    this.pages = 0
    this.seen = new Set()
    this.listEnded = false
    this.truncated = false
    if (!this.rule) return
    const { hostDelayMs, pageTimeoutMs } = timings(this.rule, input.overrides)
    const label = this.portal.name || this.portal.id
    this.gate = new PolitenessGate({ delayMs: hostDelayMs, label, deadline: job.deadline, signal })
    this.session = new ScrapeSession({
      browser, gate: this.gate, emit, deadline: job.deadline, pageTimeoutMs, runDir: job.runDir,
      screenshots: input.screenshots, label,
    })
  }

  error(message, url) {
    this.errors.push(message)
    this.emit(url ? { type: 'error', message, url } : { type: 'error', message })
  }

  async run() {
    if (!this.rule) return { success: false, error: `There is no scraping rule for the portal "${String(this.portal.id).slice(0, 100)}".` }
    const start = safeUrl(this.portal.fallbackUrl)
    if (!start) return { success: false, error: `${this.session.label} has no usable start URL.` }
    await this.session.start()
    this.session.restrictTo(start)
    this.listPage = await this.session.firstPage()
    this.detailPage = await this.session.newPage()
    try {
      await this.readList(start)
    } finally {
      await this.session.close()
    }
    const complete = this.errors.length === 0 && this.listEnded && !this.truncated
    this.emit({ type: 'list_done', key: this.portal.id, complete, pages: this.pages })
    const failed = this.listed === 0 && this.errors.length > 0
    return { success: !failed, ...(failed ? { error: this.errors[0] } : {}), data: { listed: this.listed, pages: this.pages } }
  }

  async openList(url, pageNumber) {
    this.emit({ type: 'progress', action: 'list_page', message: `Opening list page ${pageNumber} of ${this.session.label}`, step: pageNumber })
    const opened = await this.session.open(this.listPage, url)
    if (opened.skipped) this.emit({ type: 'step', action: 'list_page', status: 'skipped', message: `${opened.skipped}: ${url}` })
    if (opened.error) this.error(opened.error, url)
    return opened.ok === true
  }

  async readList(start) {
    const { pagination } = this.rule
    if (!(await this.openList(start, 1))) return
    await this.session.screenshot(this.listPage, `${this.session.label}: first list page`)
    for (let pageNumber = 1; pageNumber <= pagination.maxPages; pageNumber++) {
      this.pages = pageNumber
      const base = this.listPage.url()
      const listings = await readListings(this.listPage, this.rule, base)
      const fresh = listings.filter((posting) => !this.seen.has(listingKey(posting)))
      if (listings.length === 0 && pageNumber === 1) {
        this.error(`No job listings found on ${base}: the page layout may have changed.`, base)
        await this.session.screenshot(this.listPage, `${this.session.label}: no listings`)
        return
      }
      if (fresh.length === 0) {
        this.listEnded = true
        return
      }
      await this.publish(fresh)
      this.emit({ type: 'step', action: 'list_page', status: 'ok', message: `Page ${pageNumber}: ${fresh.length} listings` })
      if (this.listed >= this.limit) {
        // The list is whole only when nothing was left out and this page is known to be the last.
        if (this.truncated || !(await this.lastPage())) this.truncated = true
        else this.listEnded = true
        return
      }
      if (!this.session.hasTimeFor()) {
        this.error(`The run's time ran out after list page ${pageNumber} of ${this.session.label}.`)
        return
      }
      const advanced = await this.advance(pageNumber + 1, base)
      if (advanced === 'end') {
        this.listEnded = true
        return
      }
      if (advanced === 'failed') return
    }
    this.truncated = true  // the rule's page cap, not the list's end
  }

  // Emits each new listing, after its detail page where the list page lacks fields.
  async publish(fresh) {
    for (const posting of fresh) {
      if (this.listed >= this.limit) {
        this.truncated = true
        return
      }
      this.seen.add(listingKey(posting))
      const full = await this.withDetails(posting)
      this.emit({ type: 'listing', key: this.portal.id, posting: full })
      this.listed++
    }
  }

  async withDetails(posting) {
    if (missingFields(posting).length === 0 || !posting.url || !this.session.hasTimeFor(2)) return posting
    if (new URL(posting.url).host !== new URL(this.listPage.url()).host) return posting
    const opened = await this.session.open(this.detailPage, posting.url)
    if (!opened.ok) {
      if (opened.error) this.error(opened.error, posting.url)
      return posting
    }
    const base = this.detailPage.url()
    const structured = findJobPostings(await readJsonLd(this.detailPage)).map(postingFromJsonLd)[0]
    let filled = structured ? fillGaps(posting, cleanPosting(structured, base)) : posting
    if (missingFields(filled).length > 0) {
      filled = fillGaps(filled, cleanPosting(await readDetailFields(this.detailPage, this.rule.detail), base))
    }
    return filled
  }

  // Whether the list page just read was the last one (only asked when the limit was reached).
  async lastPage() {
    const { pagination } = this.rule
    if (pagination.type === 'next') return (await this.nextLink()) === ''
    if (pagination.type === 'loadMore') return (await this.listPage.$(pagination.button)) === null
    return false
  }

  async nextLink() {
    const href = await this.listPage.$eval(this.rule.pagination.next, (a) => a.getAttribute('href') ?? '').catch(() => '')
    const url = safeUrl(href, this.listPage.url())
    return url && new URL(url).host === new URL(this.listPage.url()).host ? url : ''
  }

  // Reaches list page `pageNumber`: 'ok', 'end' (no further page) or 'failed' (an error was recorded).
  async advance(pageNumber, base) {
    const { pagination } = this.rule
    if (pagination.type === 'next') {
      const next = await this.nextLink()
      if (!next) return 'end'
      return (await this.openList(next, pageNumber)) ? 'ok' : 'failed'
    }
    if (pagination.type === 'param') {
      const next = new URL(base)
      next.searchParams.set(pagination.param, String((pagination.first ?? 1) + pageNumber - 1))
      return (await this.openList(next.href, pageNumber)) ? 'ok' : 'failed'
    }
    return this.growInPlace(pageNumber)
  }

  // Load-more buttons and endless scroll: the same page grows; the list ended when it stops growing.
  async growInPlace(pageNumber) {
    const { pagination, list } = this.rule
    const count = () => this.listPage.$$eval(list.item, (items) => items.length).catch(() => 0)
    const before = await count()
    this.emit({ type: 'progress', action: 'list_page', message: `Loading more listings of ${this.session.label}`, step: pageNumber })
    await this.gate.waitTurn(this.listPage.url())
    if (pagination.type === 'loadMore') {
      const button = await this.listPage.$(pagination.button)
      if (!button) return 'end'
      await button.click({ timeout: Math.max(1, Math.min(this.session.pageTimeoutMs, this.session.remainingMs())) }).catch(() => {})
    } else {
      await this.listPage.evaluate(() => window.scrollTo(0, document.body.scrollHeight)).catch(() => {})
    }
    const grew = await this.listPage
      .waitForFunction(({ selector, before }) => document.querySelectorAll(selector).length > before, { selector: list.item, before }, {
        timeout: Math.max(1, Math.min(this.session.pageTimeoutMs, this.session.remainingMs())),
      })
      .then(() => true, () => false)
    this.gate.finished(this.listPage.url())
    return grew || (await count()) > before ? 'ok' : 'end'
  }
}

export async function scrapePortal(job, context) {
  return new PortalScrape(job, context).run()
}

// The runner's entry: `export default async function (context)`.
export default (context) => runUnderRunner(context, scrapePortal)
