// The automation hub and the scraper page through the real stack: the eight capabilities as the stack audits them on
// this machine (ready or not), the runtime warning exactly when the runtime is not ready, the workflow cards, and
// the scraper page's readiness and its schedule check.
import type { BrowserContext, Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { collectPageErrors, STACK_ORIGIN, startEnvironment, type Environment } from './support/harness'

let env: Environment
let key: string
let context: BrowserContext

interface RuntimePart { ok: boolean, code?: string, message?: string }
interface Audit {
  summary: { total: number, configured: number, liveUpdatesAvailable: number }
  capabilities: Array<{ id: string, target?: string, configured: boolean, enabled: boolean, issues: Array<{ code: string }> }>
  runtime: { ready: boolean, node: RuntimePart, playwrightCore: RuntimePart, browser: RuntimePart }
}

async function api<T = Record<string, unknown>>(method: string, path: string, body?: unknown): Promise<T> {
  const response = await fetch(`${STACK_ORIGIN}${path}`, {
    method,
    headers: { 'authorization': `Bearer ${key}`, 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const text = await response.text()
  if (!response.ok) throw new Error(`${method} ${path} answered ${response.status}: ${text}`)
  return JSON.parse(text) as T
}

/** The value of the statistic titled `title` inside `scope` (the page unless given). */
const statValue = (page: Page, title: string, scope: Page | ReturnType<Page['locator']> = page) =>
  scope.locator('.stat', { has: page.locator('.stat-title', { hasText: new RegExp(`^${title}$`) }) }).locator('.stat-value')
const sectionTab = (page: Page, label: string) => page.getByRole('navigation').getByRole('link', { name: new RegExp(`^${label}`) })

beforeAll(async () => {
  env = await startEnvironment()
  key = await env.mintAccessKey()
  context = await env.newContext(key)
})
afterAll(async () => {
  await env?.close()
})

describe('automation hub', () => {
  it('audits the eight capabilities as the stack reports them on this machine', async () => {
    const audit = await api<Audit>('GET', '/api/automation/capabilities')
    expect(audit.capabilities.map(capability => capability.id)).toEqual([
      'scrape_studios', 'scrape_jobs_hitmarker', 'scrape_jobs_grackle', 'scrape_jobs_workwithindies', 'scrape_jobs_remotegamejobs',
      'scrape_jobs_gamesjobsdirect', 'scrape_jobs_pocketgamer', 'job_apply',
    ])
    const withIssues = audit.capabilities.filter(capability => capability.issues.length > 0)

    const page = await context.newPage()
    const errors = collectPageErrors(page)
    await page.goto('/automation')
    await page.locator('[data-testid="automation-overview"]').waitFor()
    expect(await statValue(page, 'Total Runs').textContent()).toBe('0')
    expect(await statValue(page, 'Success Rate').textContent()).toBe('0%')
    expect(await sectionTab(page, 'Readiness').locator('.badge').textContent()).toBe(String(withIssues.length))

    await sectionTab(page, 'Readiness').click()
    await expect.poll(() => new URL(page.url()).searchParams.get('section')).toBe('readiness')
    const card = page.locator('[data-testid="automation-audit"]')
    await card.locator('[data-capability]').nth(7).waitFor()
    expect(await card.locator('[data-capability]').count()).toBe(8)
    expect(await statValue(page, 'Capabilities', card).textContent()).toBe(String(audit.summary.total))
    expect(await statValue(page, 'Configured', card).textContent()).toBe(String(audit.summary.configured))
    expect(await card.locator('[data-group="needsAttention"] [data-capability]').evaluateAll(items => items.map(item => item.getAttribute('data-capability'))))
      .toEqual(withIssues.map(capability => capability.id))
    for (const capability of audit.capabilities) {
      const status = capability.configured ? 'Available' : capability.issues.length > 0 ? 'Needs Config' : 'Unavailable'
      expect(await card.locator(`[data-capability="${capability.id}"] [data-testid="capability-status"]`).textContent()).toContain(status)
    }

    // One warning exactly when the runtime cannot run, with the stack's own message as the detail.
    const warning = card.locator('[data-testid="automation-runtime-warning"]')
    if (audit.runtime.ready) {
      expect(await warning.count()).toBe(0)
    }
    else {
      const failing = [audit.runtime.node, audit.runtime.playwrightCore, audit.runtime.browser].find(part => !part.ok)
      expect(await warning.count()).toBe(1)
      expect(await warning.getByText('Browser automation cannot run on this machine').count()).toBe(1)
      if (failing?.message) expect(await warning.locator('[data-testid="automation-runtime-detail"]').textContent()).toBe(failing.message)
    }
    expect(errors).toEqual([])
    await page.close()
  })

  it('orders the workflow cards for a new workspace with the scraper as the pipeline card', async () => {
    const page = await context.newPage()
    const errors = collectPageErrors(page)
    await page.goto('/automation?section=workflows')
    const grid = page.locator('[data-testid="automation-workflows"]')
    await grid.locator('[data-workflow]').nth(3).waitFor()
    expect(await grid.locator('[data-workflow]').evaluateAll(items => items.map(item => item.getAttribute('data-workflow'))))
      .toEqual(['scraper', 'jobApply', 'emailResponse', 'runHistory'])
    expect(await grid.locator('[data-workflow="scraper"] [data-testid="workflow-primary-badge"]').count()).toBe(1)
    expect(await page.locator('[data-testid="automation-hub-primary"]').getAttribute('href')).toBe('/automation/scraper')
    expect(errors).toEqual([])
    await page.close()
  })
})

describe('scraper page', () => {
  it('lists the seven scrape targets with their readiness, refuses a past schedule without a call and schedules a future one', async () => {
    const audit = await api<Audit>('GET', '/api/automation/capabilities')
    const scrapers = audit.capabilities.filter(capability => capability.target)
    const ready = scrapers.filter(capability => capability.configured && capability.issues.length === 0)

    const page = await context.newPage()
    const errors = collectPageErrors(page)
    const scheduleCalls: string[] = []
    page.on('request', (request) => {
      if (request.url().includes('/api/automation/scrape')) scheduleCalls.push(request.url())
    })
    await page.goto('/automation/scraper')
    await page.locator('[data-testid="scraper-providers"]').waitFor()
    await page.locator('[data-scraper-target]').nth(6).waitFor()
    expect(await statValue(page, 'Capabilities').textContent()).toBe('7')
    expect(await statValue(page, 'Configured').textContent()).toBe(String(scrapers.filter(capability => capability.configured).length))
    expect(await statValue(page, 'Job Scraper Status').textContent()).toBe('Idle')
    expect(await page.locator('[data-testid="scraper-issues"] [data-scraper-target]').count()).toBe(7 - ready.length)

    for (const capability of ready) {
      const target = page.locator(`[data-scraper-target="${capability.target}"]`)
      expect(await target.locator('[data-testid="scraper-run"]').isEnabled()).toBe(true)
    }
    if (ready.length > 0) {
      const target = page.locator(`[data-scraper-target="${ready[0]!.target}"]`)
      await target.getByText('Schedule this provider').click()
      await target.getByLabel('Schedule Run').fill('2020-01-01T10:00')
      await target.locator('[data-testid="scraper-schedule"]').click()
      await target.getByText('Choose a future date and time for the scheduled scraper run.').waitFor()
      expect(scheduleCalls).toEqual([])

      // A time tomorrow is scheduled by the stack: the card says so and the run waits as pending.
      const tomorrow = new Date(Date.now() + 86_400_000)
      const pad = (value: number) => String(value).padStart(2, '0')
      const local = `${tomorrow.getFullYear()}-${pad(tomorrow.getMonth() + 1)}-${pad(tomorrow.getDate())}T${pad(tomorrow.getHours())}:${pad(tomorrow.getMinutes())}`
      await target.getByLabel('Schedule Run').fill(local)
      await target.locator('[data-testid="scraper-schedule"]').click()
      await target.getByText('Scrape run scheduled successfully.').waitFor()
      expect(await target.locator('[data-testid="scraper-latest-run"] summary').textContent()).toMatch(/^Scheduled for: /)
      const pending = await api<Array<{ id: string, input: { target?: string } }>>('GET', '/api/automation/runs?status=pending')
      expect(pending.map(run => run.input.target)).toEqual([ready[0]!.target])
      await target.locator('[data-testid="scraper-latest-run"] summary').click()
      expect(await target.getByRole('link', { name: 'Open Run Detail' }).getAttribute('href')).toBe(`/automation/runs/${pending[0]!.id}`)
      expect(await target.getByRole('link', { name: 'Open Latest Run' }).getAttribute('href')).toBe(`/automation/runs/${pending[0]!.id}`)
    }
    expect(errors).toEqual([])
    await page.close()
  })
})
