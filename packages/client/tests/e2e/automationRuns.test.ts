// Automation runs through the real stack: a scheduled run followed live on its detail page and cancelled there, and a
// history row that follows its run to the end without a reload.
import type { BrowserContext, Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { collectPageErrors, recordStackRequests, STACK_ORIGIN, startEnvironment, type Environment } from './support/harness'

let env: Environment
let key: string
let context: BrowserContext

interface RunRow { id: string, status: string }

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

/** A scrape scheduled an hour ahead: a run that stays live (pending) until it is cancelled. */
const scheduleRun = () => api<RunRow>('POST', '/api/automation/scrape/schedule', {
  target: 'studios', runAt: new Date(Date.now() + 3_600_000).toISOString(),
})

/** Waits until the run's status figure reads the label. */
const statusShows = (page: Page, label: string) => page.locator('[data-testid="run-detail-status"]', { hasText: label }).waitFor()

beforeAll(async () => {
  env = await startEnvironment()
  key = await env.mintAccessKey()
  context = await env.newContext(key)
})
afterAll(async () => {
  await env?.close()
})

describe('automation runs', () => {
  it('follows a run live on its detail page and cancels it there', async () => {
    const run = await scheduleRun()
    expect(run.status).toBe('pending')
    const page = await context.newPage()
    const errors = collectPageErrors(page)
    const requests = recordStackRequests(page)
    await page.goto(`/automation/runs/${run.id}`)

    await statusShows(page, 'Pending')
    await page.locator('[data-testid="run-detail-following"]').waitFor()
    await page.getByRole('heading', { name: 'Execution timeline' }).waitFor()
    expect(await page.locator('[data-testid="run-detail-id"]').textContent()).toBe(run.id)

    await page.locator('[data-testid="run-cancel"]').click()
    const dialog = page.getByRole('dialog')
    await dialog.getByText('Cancel this run?').waitFor()
    await dialog.getByRole('button', { name: 'Cancel run' }).click()

    // The cancellation arrives as the run's last live event: no second load of the run.
    await statusShows(page, 'Cancelled')
    await page.locator('[data-testid="run-detail-following"]').waitFor({ state: 'detached' })
    expect(await page.locator('[data-testid="run-cancel"]').count()).toBe(0)
    expect(await page.locator('[data-testid="run-timeline-status"]').last().textContent()).toBe('Cancelled')
    expect(requests.filter(r => r.method === 'GET' && r.path === `/api/automation/runs/${run.id}`)).toHaveLength(1)
    expect(requests.filter(r => r.method === 'POST' && r.path === `/api/automation/runs/${run.id}/cancel`).map(r => r.status)).toEqual([200])
    expect((await api<RunRow>('GET', `/api/automation/runs/${run.id}`)).status).toBe('cancelled')

    // A reload shows the finished run as it ended, without following it.
    await page.reload()
    await statusShows(page, 'Cancelled')
    expect(await page.locator('[data-testid="run-detail-following"]').count()).toBe(0)
    expect(errors).toEqual([])
    await page.close()
  })

  it('moves a live history row to its end without a reload', async () => {
    const run = await scheduleRun()
    const page = await context.newPage()
    const errors = collectPageErrors(page)
    await page.goto('/automation/runs')
    const row = page.locator(`[data-testid="run-row"][data-run-id="${run.id}"]`)
    await row.waitFor()
    expect(await row.getAttribute('data-live')).toBe('true')
    expect(await row.locator('[data-testid="run-status"]').textContent()).toBe('Pending')

    await api('POST', `/api/automation/runs/${run.id}/cancel`)
    await row.locator('[data-testid="run-status"]', { hasText: 'Cancelled' }).waitFor()
    expect(await row.getAttribute('data-live')).toBeNull()

    await page.locator('[data-testid="runs-filter-status"]').selectOption('pending')
    await expect.poll(() => page.locator(`[data-testid="run-row"][data-run-id="${run.id}"]`).count()).toBe(0)
    expect(errors).toEqual([])
    await page.close()
  })
})
