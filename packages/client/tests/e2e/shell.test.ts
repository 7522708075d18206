import type { BrowserContext, Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { collectPageErrors, startEnvironment, STACK_ORIGIN, type Environment } from './support/harness'

let env: Environment
let context: BrowserContext

beforeAll(async () => {
  env = await startEnvironment()
  context = await env.newContext(await env.mintAccessKey())
})
afterAll(async () => {
  await env?.close()
})

async function openShell(path = '/'): Promise<Page> {
  const page = await context.newPage()
  await page.goto(path)
  await page.locator('nav[aria-label="Main navigation"]').waitFor()
  return page
}

// "g" then a letter must arrive within the sequence window; on a loaded machine two presses can be further apart,
// so the pair is pressed again until the page changes (a repeat on the target page changes nothing).
async function goTo(page: Page, letter: string, pathname: string): Promise<void> {
  await expect.poll(async () => {
    await page.keyboard.press('g')
    await page.keyboard.press(letter)
    return new URL(page.url()).pathname
  }, { timeout: 20_000, intervals: [1_000] }).toBe(pathname)
}

const htmlAttribute = (page: Page, name: string) => page.evaluate(attribute => document.documentElement.getAttribute(attribute), name)
const themeCookie = async () => (await context.cookies()).find(cookie => cookie.name === 'tully-theme')?.value

describe('with a key minted by the stack', () => {
  it('renders the workspace shell on the dashboard without uncaught errors', async () => {
    const page = await context.newPage()
    const errors = collectPageErrors(page)
    await page.goto('/')
    await page.locator('nav[aria-label="Main navigation"]').waitFor()
    expect(new URL(page.url()).pathname).toBe('/')
    expect(await page.getByTestId('breadcrumb').textContent()).toBe('Dashboard')
    expect(await page.locator('[data-nav-item]').count()).toBe(14)
    expect(await page.locator('[data-nav-item="dashboard"]').getAttribute('aria-current')).toBe('page')
    expect(await page.title()).toMatch(/ \| TullyForge$/)
    expect(await htmlAttribute(page, 'data-theme')).toBe('corporate')
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--color-primary').trim()))
      .toBe('oklch(42% 0.17 260)')
    expect(errors).toEqual([])
    await page.close()
  })

  it('marks the parent item and breadcrumb on a detail page and redirects /ai to the chat', async () => {
    const page = await openShell('/jobs/job-123')
    expect(await page.getByTestId('breadcrumb').textContent()).toBe('Jobs')
    expect(await page.locator('[data-nav-item="jobs"]').getAttribute('aria-current')).toBe('page')
    await page.goto('/ai')
    await page.waitForURL(url => url.pathname === '/ai/chat')
    expect(await page.getByTestId('breadcrumb').textContent()).toBe('AI Chat')
    await page.close()
  })

  it('keeps the toggled theme across a reload once the stack saved it', async () => {
    const page = await openShell('/')
    const saved = page.waitForResponse(response => response.url() === `${STACK_ORIGIN}/api/settings` && response.request().method() === 'PUT')
    await page.getByTestId('theme-toggle').click()
    expect(await htmlAttribute(page, 'data-theme')).toBe('business')
    expect((await saved).status()).toBe(200)
    await page.waitForFunction(() => document.cookie.includes('tully-theme=business'))
    await page.reload()
    await page.locator('nav[aria-label="Main navigation"]').waitFor()
    expect(await htmlAttribute(page, 'data-theme')).toBe('business')
    expect(await themeCookie()).toBe('business')
    // Back to light for the other cases.
    await page.getByTestId('theme-toggle').click()
    await page.waitForFunction(() => document.cookie.includes('tully-theme=corporate'))
    await page.close()
  })

  it('switches the texts and the document language with the account menu', async () => {
    const page = await openShell('/')
    await page.getByTestId('account-menu').click()
    expect(await page.locator('[data-locale="en-US"]').isDisabled()).toBe(true)
    await page.locator('[data-locale="es-ES"]').click()
    await page.waitForFunction(() => document.documentElement.lang === 'es-ES')
    expect(await page.locator('[data-nav-item="jobs"]').textContent()).toContain('Empleos')
    expect(await page.getByTestId('breadcrumb').textContent()).toBe('Panel')
    expect(await page.locator('[role="menu"]').count()).toBe(0)
    await page.reload()
    await page.locator('nav[aria-label="Navegación principal"]').waitFor()
    expect(await htmlAttribute(page, 'lang')).toBe('es-ES')
    await page.getByTestId('account-menu').click()
    await page.locator('[data-locale="en-US"]').click()
    await page.waitForFunction(() => document.documentElement.lang === 'en-US')
    await page.close()
  })

  it('opens the workspace search with Ctrl+K and queries the stack from two letters on', async () => {
    const page = await openShell('/jobs')
    await page.keyboard.press('Control+k')
    const input = page.getByTestId('workspace-search-input')
    await input.waitFor()
    // The dialog's code loads on first opening; the field takes the focus once it is there.
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'workspace-search-input')
    const suggested = page.waitForRequest(request => request.url().startsWith(`${STACK_ORIGIN}/api/search/autocomplete?prefix=un`))
    await input.pressSequentially('un')
    await suggested
    const searched = page.waitForResponse(response => response.url().startsWith(`${STACK_ORIGIN}/api/search?q=un`))
    await input.press('Enter')
    expect((await searched).status()).toBe(200)
    await page.keyboard.press('Escape')
    await input.waitFor({ state: 'detached' })
    await page.evaluate(() => window.dispatchEvent(new Event('tully:open-omni-search')))
    await input.waitFor()
    await page.close()
  })

  it('goes to the jobs page with "g" then "j", but not while typing in a field', async () => {
    const page = await openShell('/')
    await goTo(page, 'j', '/jobs')
    await page.keyboard.press('Control+k')
    const input = page.getByTestId('workspace-search-input')
    await input.waitFor()
    await input.press('g')
    await input.press('s')
    await page.waitForTimeout(300)
    expect(new URL(page.url()).pathname).toBe('/jobs')
    await page.close()
  })

  it('keeps a search opened while the next page is still loading its data', async () => {
    const page = await openShell('/')
    let release: () => void = () => {}
    const held = new Promise<void>(resolve => { release = resolve })
    await page.route(url => url.origin === STACK_ORIGIN && url.pathname === '/api/jobs', async (route) => {
      await held
      await route.continue()
    })
    await goTo(page, 'j', '/jobs')
    await page.keyboard.press('Control+k')
    await page.getByTestId('workspace-search-input').waitFor()
    release()
    await page.waitForResponse(response => response.request().method() === 'GET' && new URL(response.url()).pathname === '/api/jobs')
    await page.waitForTimeout(300)
    expect(await page.getByTestId('workspace-search-input').isVisible()).toBe(true)
    await page.close()
  })

  it('below 1024 px shows the dock instead of the quick-action button and closes the drawer after navigating', async () => {
    const page = await openShell('/automation/runs')
    expect(await page.getByTestId('quick-fab').isVisible()).toBe(true)
    expect(await page.locator('[data-dock-item="jobs"]').isVisible()).toBe(false)
    await page.setViewportSize({ width: 800, height: 900 })
    await page.getByTestId('quick-fab').waitFor({ state: 'detached' })
    expect(await page.locator('[data-dock-item]').count()).toBe(5)
    expect(await page.locator('[data-dock-item="jobs"]').getAttribute('aria-current')).toBe('page')
    const isDrawerOpen = () => page.locator('#app-drawer').isChecked()
    expect(await isDrawerOpen()).toBe(false)
    await page.getByRole('button', { name: 'Open navigation' }).click()
    expect(await isDrawerOpen()).toBe(true)
    await page.locator('[data-nav-item="studios"]').click()
    await page.waitForURL(url => url.pathname === '/studios')
    await page.waitForFunction(() => !(document.getElementById('app-drawer') as HTMLInputElement).checked)
    await page.close()
  })
})
