// The chat with a working local model server: the fake OpenAI-compatible provider as a real process, set up through
// the setup page. A reply streams into the page piece by piece, lands with its provider and model, shows up on the AI
// dashboard, and the dashboard's preference re-routes the next message.
import type { BrowserContext, Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startFake, type FakeProvider } from '../unit/support/fakeProviders'
import { collectPageErrors, SETUP_TOKEN, startEnvironment, type Environment } from './support/harness'

const REPLY = 'Hello from the fake — café ✨ 日本語.'

let env: Environment
let fake: FakeProvider
let context: BrowserContext
let page: Page
let pageErrors: string[] = []

const chatRequests = async () => (await fake.requests()).filter(entry => entry.method === 'POST')

const sidebarLink = (name: string) => page.getByRole('link', { name, exact: true }).first()

async function send(text: string) {
  await page.locator('#ai-chat-input').fill(text)
  await page.keyboard.press('Enter')
}

beforeAll(async () => {
  env = await startEnvironment()
  fake = await startFake('openai_compatible.mjs', ['--flavour', 'local', '--models', 'llama3.2,mistral'])
  context = await env.newContext()
  page = await context.newPage()
  pageErrors = collectPageErrors(page)
})
afterAll(async () => {
  fake?.stop()
  await env?.close()
})

describe('AI chat with a local model server', () => {
  it('is set up through the setup page with the local endpoint', async () => {
    await page.goto('/setup')
    await page.getByLabel('Your Name').fill('Alex Rivera')
    await page.getByTestId('setup-next').click()
    await page.getByLabel('Local endpoint').fill(fake.baseUrl)
    await page.getByLabel('Local model name').fill('mistral')
    await page.getByTestId('setup-next').click()
    await page.getByLabel('Setup token').fill(SETUP_TOKEN)
    await page.getByTestId('setup-open-workspace').click()
    await page.waitForURL(url => url.pathname !== '/setup', { timeout: 20_000 })
  })

  it('greets without a warning and streams a reply in growing pieces, then shows it with its provider and model', async () => {
    await page.goto('/ai/chat')
    const log = page.getByTestId('ai-chat-log')
    await log.getByText('Hi, I’m Tully. What are we moving forward on today—resume, interviews, or job search?').waitFor()
    expect(await page.getByTestId('ai-chat-warning').count()).toBe(0)

    // Every text the streaming bubble shows, recorded by the page itself so no intermediate state is missed.
    await page.evaluate(() => {
      const seen: string[] = []
      ;(window as any).__streamedTexts = seen
      const note = () => {
        const bubble = document.getElementById('ai-chat-page-streaming')
        const text = bubble?.querySelector('.chat-bubble')?.textContent?.trim() ?? ''
        if (text !== '' && seen[seen.length - 1] !== text) seen.push(text)
      }
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true })
    })
    // 150 ms between pieces: every piece reaches the page on its own.
    await fake.force('slow')
    await send('Which studios hire tools programmers?')

    const reply = log.locator('[data-message-id]').filter({ hasText: REPLY })
    await reply.waitFor({ timeout: 30_000 })
    await page.locator('#ai-chat-page-streaming').waitFor({ state: 'detached' })
    const streamed: string[] = await page.evaluate(() => (window as any).__streamedTexts)
    // Several partial replies, each the one before plus more, ending at (or just before) the full reply.
    expect(streamed.length).toBeGreaterThanOrEqual(3)
    for (let index = 1; index < streamed.length; index += 1) {
      expect(streamed[index]!.startsWith(streamed[index - 1]!)).toBe(true)
      expect(streamed[index]!.length).toBeGreaterThan(streamed[index - 1]!.length)
    }
    expect(REPLY.startsWith(streamed[0]!)).toBe(true)
    expect(streamed[0]!.length).toBeLessThan(REPLY.length)

    const badges = await reply.locator('.chat-footer .badge').allInnerTexts()
    expect(badges).toEqual(['local', 'mistral'])
    const [request] = await chatRequests()
    expect(request?.body).toMatchObject({ model: 'mistral', stream: true })
    expect(JSON.stringify(request?.body.messages)).toContain('Which studios hire tools programmers?')
    expect(await page.getByTestId('ai-chat-status').innerText()).toBe('Ready when you are')
  })

  it('counts the exchange on the AI dashboard, and its preference re-routes the next message', async () => {
    await fake.force(null)
    // Through the sidebar, as a user moves between pages.
    await sidebarLink('AI Dashboard').click()
    const figures = page.getByTestId('ai-dashboard-figures')
    await figures.waitFor()
    const figure = (title: string) => figures.locator('.stat').filter({ hasText: title }).locator('.stat-value').innerText()
    expect(await figure('Total Requests')).toBe('1')
    expect(await figure('Success Rate')).toBe('100%')
    expect(await page.getByTestId('ai-provider-card-local').getByTestId('ai-provider-badge').innerText()).toBe('Healthy')

    await page.getByTestId('ai-dashboard-provider-select').selectOption('local')
    await page.getByTestId('ai-dashboard-model-select').selectOption('llama3.2')
    await page.getByTestId('ai-dashboard-save').click()
    await page.getByText('AI preference saved.').waitFor()

    // Through the sidebar, as a user goes back: the conversation is still there.
    await sidebarLink('AI Chat').click()
    await page.waitForURL(url => url.pathname === '/ai/chat')
    await send('And which of them work remotely?')
    const log = page.getByTestId('ai-chat-log')
    await expect.poll(() => log.locator('[data-message-id]').filter({ hasText: REPLY }).count(), { timeout: 30_000 }).toBe(2)
    const second = log.locator('[data-message-id]').filter({ hasText: REPLY }).last()
    expect(await second.locator('.chat-footer .badge').allInnerTexts()).toEqual(['local', 'llama3.2'])
    const requests = await chatRequests()
    expect(requests).toHaveLength(2)
    expect(requests[1]!.body.model).toBe('llama3.2')
    // The conversation so far goes along with the new message.
    expect(JSON.stringify(requests[1]!.body.messages)).toContain('Which studios hire tools programmers?')
    expect(pageErrors).toEqual([])
  })
})
