import type { BrowserContext } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { recordStackRequests, startEnvironment, type Environment } from './support/harness'
import { GUARDED_PATHS } from './support/routes'

let env: Environment
let context: BrowserContext

beforeAll(async () => {
  env = await startEnvironment()
  context = await env.newContext()
})
afterAll(async () => {
  await env?.close()
})

describe('without an access key', () => {
  it('sends every guarded route to /setup', async () => {
    expect(GUARDED_PATHS).toHaveLength(30)
    const page = await context.newPage()
    const landed: Record<string, string> = {}
    for (const path of GUARDED_PATHS) {
      await page.goto(path)
      await page.waitForURL(url => url.pathname === '/setup', { timeout: 15_000 }).catch(() => undefined)
      landed[path] = new URL(page.url()).pathname
    }
    expect(landed).toEqual(Object.fromEntries(GUARDED_PATHS.map(path => [path, '/setup'])))
    await page.close()
  })

  it('sends nothing but the status call to the stack before a key exists, on whatever route the window opens', async () => {
    const page = await context.newPage()
    const exchanges = recordStackRequests(page)
    const consoleErrors: string[] = []
    page.on('console', message => message.type() === 'error' && consoleErrors.push(message.text()))
    for (const path of ['/setup', ...GUARDED_PATHS]) {
      await page.goto(path)
      await page.getByTestId('setup-step-profile').waitFor()
      await page.waitForLoadState('networkidle')
    }
    const sent = [...new Set(exchanges.map(({ method, path }) => `${method} ${path}`))]
    expect(sent).toEqual(['GET /api/auth/status'])
    expect(exchanges.filter(({ status }) => status !== 200)).toEqual([])
    expect(consoleErrors.filter(text => /\b401\b/.test(text))).toEqual([])
    await page.close()
  })

  it('shows the setup page in its own frame, without the workspace navigation', async () => {
    const page = await context.newPage()
    await page.goto('/setup')
    await page.locator('#page-title').waitFor()
    expect(await page.locator('#page-title').textContent()).toContain('Welcome to TullyForge')
    expect(await page.locator('nav[aria-label="Main navigation"]').count()).toBe(0)
    await page.close()
  })

  it('shows the error page with status 404 for an unknown path, under its own title and without a console error', async () => {
    const page = await context.newPage()
    const consoleErrors: string[] = []
    page.on('console', message => message.type() === 'error' && consoleErrors.push(message.text()))
    await page.goto('/no/such/page')
    const errorPage = page.getByTestId('error-page')
    await errorPage.waitFor()
    expect(await page.getByTestId('error-status').textContent()).toBe('Status: 404')
    expect(await page.getByTestId('error-message').textContent()).toBe('Page not found: /no/such/page')
    expect(await page.locator('h1').textContent()).toBe('TullyForge ran into an error')
    await page.waitForFunction(() => document.title === 'Page not found | TullyForge')
    await page.waitForLoadState('networkidle')
    expect(consoleErrors).toEqual([])
    await page.close()
  })
})
