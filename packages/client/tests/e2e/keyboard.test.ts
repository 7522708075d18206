// The workspace frame with the keyboard alone: the narrow-screen drawer behaves as a modal, the focus comes back
// to what opened the drawer or the search, and every focused control shows a visible ring in both themes.
import type { BrowserContext, Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startEnvironment, type Environment } from './support/harness'

let env: Environment
let context: BrowserContext

beforeAll(async () => {
  env = await startEnvironment()
  context = await env.newContext(await env.mintAccessKey())
})
afterAll(async () => {
  await env?.close()
})

async function openShell(width: number, height: number, path = '/'): Promise<Page> {
  const page = await context.newPage()
  await page.setViewportSize({ width, height })
  await page.goto(path)
  await page.locator('nav[aria-label="Main navigation"]').waitFor({ state: 'attached' })
  await page.waitForLoadState('networkidle')
  return page
}

const focused = (page: Page) => page.evaluate(() => {
  const element = document.activeElement as HTMLElement | null
  return {
    label: element?.getAttribute('aria-label') ?? element?.textContent?.trim() ?? '',
    inDrawer: Boolean(element?.closest('[data-testid="app-drawer-side"]')),
    tag: element?.tagName ?? '',
  }
})
const drawerOpen = (page: Page) => page.locator('#app-drawer').isChecked()

describe('below 1024 px the navigation drawer', () => {
  it('is a modal for the keyboard: focus moves in, Tab stays inside, Escape and the overlay close it, focus returns', async () => {
    const page = await openShell(800, 640)
    // The first Tab stop is the skip link, not the drawer's state checkbox.
    await page.keyboard.press('Tab')
    expect((await focused(page)).label).toBe('Skip to content')

    const opener = page.getByRole('button', { name: 'Open navigation' })
    await opener.focus()
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => document.activeElement?.closest('[data-testid="app-drawer-side"]') !== null)
    expect(await drawerOpen(page)).toBe(true)
    expect(await page.getByTestId('app-drawer-side').getAttribute('aria-modal')).toBe('true')

    const stops = await page.locator('[data-testid="app-drawer-side"] a[href]').count()
    for (let step = 0; step < stops + 3; step += 1) {
      await page.keyboard.press('Tab')
      expect((await focused(page)).inDrawer).toBe(true)
    }
    for (let step = 0; step < 3; step += 1) {
      await page.keyboard.press('Shift+Tab')
      expect((await focused(page)).inDrawer).toBe(true)
    }

    await page.keyboard.press('Escape')
    await page.waitForFunction(() => !(document.getElementById('app-drawer') as HTMLInputElement).checked)
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Open navigation')

    await page.keyboard.press('Enter')
    await page.waitForFunction(() => (document.getElementById('app-drawer') as HTMLInputElement).checked)
    // A click on the dimmed page beside the drawer closes it too.
    await page.mouse.click(760, 320)
    await page.waitForFunction(() => !(document.getElementById('app-drawer') as HTMLInputElement).checked)
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Open navigation')
    await page.close()
  })
})

describe('the focus', () => {
  it('returns to the search button when the search closes with Escape', async () => {
    const page = await openShell(1440, 900, '/jobs')
    const button = page.getByTestId('open-search')
    await button.focus()
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'workspace-search-input')
    await page.keyboard.press('Escape')
    await page.getByTestId('workspace-search-input').waitFor({ state: 'detached' })
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'open-search')
    await page.close()
  })

  it.each(['corporate', 'business'])('shows a ring of at least 2 px on a focused sidebar link in the %s theme', async (theme) => {
    const page = await openShell(1440, 900, '/jobs')
    const switched = theme !== await page.evaluate(() => document.documentElement.getAttribute('data-theme'))
    if (switched) await page.getByTestId('theme-toggle').click()
    await page.waitForFunction(name => document.documentElement.getAttribute('data-theme') === name, theme)
    // Reach the link with the keyboard, so the browser treats the focus as keyboard focus.
    await page.locator('[data-nav-item="resume"]').focus()
    await page.keyboard.press('Shift')
    await page.keyboard.press('Tab')
    await page.keyboard.press('Shift+Tab')
    const ring = await page.evaluate(() => {
      const element = document.activeElement as HTMLElement
      const style = getComputedStyle(element)
      return { item: element.getAttribute('data-nav-item'), visible: element.matches(':focus-visible'), style: style.outlineStyle, width: Number.parseFloat(style.outlineWidth) }
    })
    expect(ring).toMatchObject({ item: 'resume', visible: true, style: 'solid' })
    expect(ring.width).toBeGreaterThanOrEqual(2)
    if (switched) {
      await page.getByTestId('theme-toggle').click()
      await page.waitForFunction(() => document.cookie.includes('tully-theme=corporate'))
    }
    await page.close()
  })
})
