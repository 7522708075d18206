// The studio directory through the real stack: the seeded studios in a growing grid, a search and the remote filter,
// the preview kept in the address, a detail page with only a safe website link, and the analytics figures.
import type { BrowserContext, Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { collectPageErrors, STACK_ORIGIN, startEnvironment, type Environment } from './support/harness'

let env: Environment
let key: string
let context: BrowserContext

interface StudioRow { id: string, name: string, type?: string, remoteWork?: boolean }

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

const cards = (page: Page) => page.locator('[data-testid="studio-card"]')
const statValue = (page: Page, title: string) =>
  page.locator('.stat', { has: page.locator('.stat-title', { hasText: new RegExp(`^${title}$`) }) }).locator('.stat-value')

beforeAll(async () => {
  env = await startEnvironment()
  key = await env.mintAccessKey()
  context = await env.newContext(key)
  await api('POST', '/api/studios', {
    name: 'Tidewater Interactive', type: 'Indie', size: '50-199', location: 'Halifax, Canada', remoteWork: true,
    description: 'A small team making cosy sailing games.', website: 'https://tidewater.example.org',
    culture: { values: ['Kindness', 'Craft'], workStyle: 'Async first' }, games: ['Harbour Lights'],
    technologies: ['Godot'], interviewStyle: 'A paid take-home and a conversation.',
  })
})
afterAll(async () => {
  await env?.close()
})

describe('studio directory', () => {
  it('grows the grid, searches, filters and keeps the preview in the address', async () => {
    const all = await api<StudioRow[]>('GET', '/api/studios')
    expect(all.length).toBeGreaterThan(24)
    const page = await context.newPage()
    const errors = collectPageErrors(page)
    await page.goto('/studios?tab=kept')
    await cards(page).first().waitFor()

    expect(await cards(page).count()).toBe(12)
    expect(await statValue(page, 'Total Studios').textContent()).toBe(String(all.length))
    expect(await statValue(page, 'Remote Friendly').textContent()).toBe(String(all.filter(s => s.remoteWork).length))
    await page.getByRole('button', { name: 'Load more studios' }).click()
    await expect.poll(() => cards(page).count()).toBe(24)

    await page.locator('[data-testid="studios-search"]').fill('sailing')
    await expect.poll(() => cards(page).count()).toBe(1)
    expect(await cards(page).first().textContent()).toContain('Tidewater Interactive')
    expect(await statValue(page, 'Filtered Results').textContent()).toBe('1')

    await page.locator('[data-testid="studios-filters-clear"]').click()
    await page.locator('[data-testid="studios-filter-remote"]').check()
    await expect.poll(() => cards(page).count()).toBe(Math.min(12, all.filter(s => s.remoteWork).length))

    const tidewater = all.find(s => s.name === 'Tidewater Interactive')!
    await page.getByRole('button', { name: 'Preview studio profile for Tidewater Interactive' }).click()
    const dialog = page.getByRole('dialog')
    await dialog.getByText('Interview Ready').waitFor()
    await expect.poll(() => new URL(page.url()).searchParams.get('studio')).toBe(tidewater.id)
    expect(new URL(page.url()).searchParams.get('tab')).toBe('kept')
    await dialog.getByRole('button', { name: 'Close', exact: true }).click()
    await expect.poll(() => new URL(page.url()).searchParams.has('studio')).toBe(false)
    expect(new URL(page.url()).searchParams.get('tab')).toBe('kept')

    // A reload with the studio in the address opens its preview; an id no longer present says so.
    await page.goto(`/studios?studio=${tidewater.id}`)
    await page.getByRole('dialog').getByText('A small team making cosy sailing games.').waitFor()
    await page.goto('/studios?studio=no-such-studio')
    await page.getByRole('dialog').getByText('Studio Not Available').waitFor()
    expect(errors).toEqual([])
    await page.close()
  })

  it('shows a studio in full, linking its website only as an http(s) address', async () => {
    const all = await api<StudioRow[]>('GET', '/api/studios')
    const tidewater = all.find(s => s.name === 'Tidewater Interactive')!
    const page = await context.newPage()
    const errors = collectPageErrors(page)
    await page.goto('/studios')
    await page.locator('[data-testid="studios-search"]').fill('tidewater')
    await page.getByRole('button', { name: 'View studio details for Tidewater Interactive' }).click()
    await page.waitForURL(`**/studios/${tidewater.id}`)
    await page.getByRole('heading', { name: 'Tidewater Interactive', level: 1 }).waitFor()
    for (const text of ['Async first', 'Kindness', 'A paid take-home and a conversation.', 'Godot', 'Harbour Lights', 'AI Studio Brief']) {
      await page.getByText(text, { exact: true }).first().waitFor()
    }
    const website = page.getByRole('link', { name: 'Open website for Tidewater Interactive' })
    expect(await website.getAttribute('href')).toBe('https://tidewater.example.org/')
    expect(await website.getAttribute('rel')).toBe('noopener noreferrer')

    // An unknown id ends in the page's alert and a toast, both with the store's text.
    await page.goto('/studios/no-such-studio')
    await page.locator('#main-content').getByRole('alert').getByText('Failed to fetch studio').waitFor()
    await page.getByRole('region', { name: 'Notifications' }).getByText('Failed to fetch studio').waitFor()
    expect(errors).toEqual([])
    await page.close()
  })

  it('shows the directory figures', async () => {
    const figures = await api<{ totalStudios: number, remoteWorkStudios: number, byType: Record<string, number> }>('GET', '/api/studios/analytics')
    const page = await context.newPage()
    const errors = collectPageErrors(page)
    await page.goto('/studios/analytics')
    await page.locator('[data-testid="studio-analytics"]').waitFor()
    expect(await statValue(page, 'Total Studios').first().textContent()).toBe(String(figures.totalStudios))
    expect(await statValue(page, 'Indie Studios').textContent()).toBe(String(figures.byType.Indie ?? 0))
    const remote = Math.round((figures.remoteWorkStudios / figures.totalStudios) * 100)
    await page.getByLabel(`Remote work availability: ${remote} percent`).waitFor()
    expect(await page.locator('[data-testid="studio-analytics-types"] .stat').count()).toBe(Object.keys(figures.byType).length)
    await page.getByRole('heading', { name: 'Most Common Technologies' }).waitFor()
    expect(errors).toEqual([])
    await page.close()
  })
})
