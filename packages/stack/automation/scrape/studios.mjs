// Scrapes studio careers pages: each studio's careersUrl, else a "Careers"/"Jobs" link on its website that stays on
// that site or goes to an applicant-tracking host. The stack sends the studios stalest first; the run reads as many
// as its time allows. Postings come from JobPosting JSON-LD, else from links that look like postings.
import { careersRule } from '../portals/rules.mjs'
import { cleanPosting, findJobPostings, postingFromJsonLd, readJsonLd, readLinks, safeUrl } from '../lib/extract.mjs'
import { PolitenessGate } from '../lib/politeness.mjs'
import { timings } from './portal.mjs'
import { runUnderRunner, ScrapeSession } from './visit.mjs'

const maxStudios = 500

// "boards.example.org" or "{token}.example.org" (any subdomain) → a host test.
export function atsHostMatcher(entries) {
  const exact = new Set()
  const suffixes = []
  for (const entry of Array.isArray(entries) ? entries.slice(0, 200) : []) {
    if (typeof entry !== 'string') continue
    const host = entry.trim().toLowerCase()
    if (/^(\{[a-z]+\}|\*)\./.test(host)) suffixes.push(host.slice(host.indexOf('.')))
    else if (host) exact.add(host)
  }
  return (host) => exact.has(host.toLowerCase()) || suffixes.some((suffix) => host.toLowerCase().endsWith(suffix))
}

// The careers link of a website's page, or ''.
export function findCareersLink(links, pageUrl, isAtsHost) {
  const site = new URL(pageUrl).host
  for (const link of links) {
    const url = safeUrl(link.href, pageUrl)
    if (!url || url === safeUrl(pageUrl)) continue
    const host = new URL(url).host
    if (host !== site && !isAtsHost(host)) continue
    if (careersRule.careersLink.text.test(link.text) || /\/(careers?|jobs)\b/i.test(new URL(url).pathname)) return url
  }
  return ''
}

// Posting links of a careers page on its own host: a job-like path and a title-like text.
export function postingLinks(links, pageUrl) {
  const host = new URL(pageUrl).host
  const { href, minText, maxText } = careersRule.postingLink
  const seen = new Set()
  const found = []
  for (const link of links) {
    const url = safeUrl(link.href, pageUrl)
    const title = String(link.text ?? '').replace(/\s+/g, ' ').trim()
    if (!url || new URL(url).host !== host || !href.test(new URL(url).pathname)) continue
    if (title.length < minText || title.length > maxText || seen.has(url)) continue
    seen.add(url)
    found.push({ title, url })
    if (found.length >= careersRule.maxPostings) break
  }
  return found
}

function studioList(input) {
  const studios = Array.isArray(input.studios) ? input.studios.slice(0, maxStudios) : []
  return studios.filter((s) => s && typeof s.id === 'string' && s.id && typeof s.name === 'string')
}

class StudiosScrape {
  constructor(job, { browser, emit, signal }) {
    const input = job.input ?? {}
    this.studios = studioList(input)
    this.isAtsHost = atsHostMatcher(input.atsHosts)
    this.emit = emit
    this.errors = []
    this.listed = 0
    const { hostDelayMs, pageTimeoutMs } = timings(careersRule, input.overrides)
    this.gate = new PolitenessGate({ delayMs: hostDelayMs, label: 'The careers page', deadline: job.deadline, signal })
    this.session = new ScrapeSession({
      browser, gate: this.gate, emit, deadline: job.deadline, pageTimeoutMs, runDir: job.runDir,
      screenshots: input.screenshots, label: 'The careers page',
    })
  }

  error(message, url) {
    this.errors.push(message)
    this.emit(url ? { type: 'error', message, url } : { type: 'error', message })
  }

  async run() {
    await this.session.start()
    this.page = await this.session.firstPage()
    let visited = 0
    try {
      for (const [index, studio] of this.studios.entries()) {
        if (!this.session.hasTimeFor(2)) {
          this.emit({ type: 'warning', message: `The run's time budget was used up; ${this.studios.length - index} studios wait for the next run.` })
          break
        }
        this.emit({ type: 'progress', action: 'studio', message: `Reading the careers page of ${studio.name.slice(0, 200)}`, step: index, totalSteps: this.studios.length })
        await this.visit(studio)
        this.emit({ type: 'studio_visited', studioId: studio.id })
        visited++
      }
    } finally {
      await this.session.close()
    }
    const failed = this.listed === 0 && this.errors.length > 0
    return { success: !failed, ...(failed ? { error: this.errors[0] } : {}), data: { visited, listed: this.listed } }
  }

  async visit(studio) {
    const careers = safeUrl(studio.careersUrl) || (await this.careersFromWebsite(studio))
    if (!careers) return
    this.session.restrictTo(careers)
    this.session.label = studio.name.slice(0, 200)
    const opened = await this.session.open(this.page, careers)
    if (opened.skipped) {
      this.emit({ type: 'step', action: 'careers_page', status: 'skipped', message: `${opened.skipped}: ${careers}` })
      return
    }
    if (opened.error) {
      this.error(opened.error, careers)
      this.emit({ type: 'list_done', key: studio.id, complete: false, pages: 0 })
      return
    }
    const postings = await this.readPostings(studio)
    if (postings.length === 0) {
      // A studio may simply not be hiring, so this is no error; the list stays open so nothing is closed.
      this.emit({ type: 'warning', message: `No job listings found on ${this.page.url()}: the page layout may have changed.` })
      await this.session.screenshot(this.page, `${studio.name.slice(0, 100)}: no listings`)
    }
    for (const posting of postings) {
      this.emit({ type: 'listing', key: studio.id, posting })
      this.listed++
    }
    this.emit({ type: 'step', action: 'careers_page', status: 'ok', message: `${studio.name.slice(0, 200)}: ${postings.length} listings` })
    this.emit({ type: 'list_done', key: studio.id, complete: postings.length > 0, pages: 1 })
  }

  async careersFromWebsite(studio) {
    const website = safeUrl(studio.website)
    if (!website) return ''
    this.session.restrictTo(website)
    this.session.label = studio.name.slice(0, 200)
    const opened = await this.session.open(this.page, website)
    if (!opened.ok) {
      if (opened.error) this.error(opened.error, website)
      return ''
    }
    const link = findCareersLink(await readLinks(this.page), this.page.url(), this.isAtsHost)
    if (!link) this.emit({ type: 'step', action: 'careers_page', status: 'skipped', message: `No careers page found on ${website}` })
    return link
  }

  async readPostings(studio) {
    const base = this.page.url()
    const structured = findJobPostings(await readJsonLd(this.page)).map(postingFromJsonLd)
    const raw = structured.length > 0 ? structured : postingLinks(await readLinks(this.page), base)
    return raw.slice(0, careersRule.maxPostings).map((posting) => cleanPosting({ ...posting, company: studio.name }, base))
      .filter((posting) => posting.title || posting.url)
  }
}

export async function scrapeStudios(job, context) {
  return new StudiosScrape(job, context).run()
}

// The runner's entry: `export default async function (context)`.
export default (context) => runUnderRunner(context, scrapeStudios)
