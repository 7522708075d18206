// Cover letters through the real stack and a local model server: generate from the dialog, land on the letter,
// type in the block editor and see autosave store it, leave the page at once and find the text kept; and a save
// that cannot reach the stack retries, shows its state, and stores the text once the stack answers again.
import type { BrowserContext, Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startFake, type FakeProvider } from '../unit/support/fakeProviders'
import { CLIENT_ORIGIN, collectPageErrors, STACK_ORIGIN, startEnvironment, type Environment } from './support/harness'

let env: Environment
let fake: FakeProvider
let key: string
let context: BrowserContext

const MODEL_ANSWER = {
  greeting: 'Dear Nimbus Forge team,',
  paragraphs: [
    'I am applying for the Tools Programmer role after six years building editors for shipped games.',
    'At my last studio I rebuilt the level pipeline so designers iterate in seconds instead of minutes.',
  ],
  closing: 'Best regards,\nAda',
}

async function api<T = Record<string, any>>(method: string, path: string, body?: unknown): Promise<T> {
  const response = await fetch(`${STACK_ORIGIN}${path}`, {
    method,
    headers: { 'authorization': `Bearer ${key}`, 'content-type': 'application/json', 'origin': CLIENT_ORIGIN },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const text = await response.text()
  if (!response.ok) throw new Error(`${method} ${path} answered ${response.status}: ${text}`)
  return JSON.parse(text) as T
}

const storedText = async (id: string) => Object.values((await api(`GET`, `/api/cover-letters/${id}`)).content as Record<string, string>).join('\n\n')
const editor = (page: Page) => page.locator('.ProseMirror[aria-label="Cover-letter content editor"]')
/** The editor's status badge showing exactly this text. */
const status = (page: Page, text: string | RegExp) =>
  page.getByTestId('editor-status').filter({ hasText: typeof text === 'string' ? new RegExp(`^\\s*${text}\\s*$`) : text })

/** Puts the caret at the end of the letter and types there. */
async function typeAtEnd(page: Page, text: string) {
  await editor(page).click()
  await page.keyboard.press('Control+End')
  await page.keyboard.type(text)
}

beforeAll(async () => {
  env = await startEnvironment()
  fake = await startFake('openai_compatible.mjs', ['--flavour', 'local', '--models', 'llama3.2'])
  key = await env.mintAccessKey()
  await api('PUT', '/api/settings/api-keys', { localModelEndpoint: fake.baseUrl, localModelName: 'llama3.2' })
  const reply = await fetch(`${new URL(fake.baseUrl).origin}/_control/reply`, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ reply: { content: JSON.stringify(MODEL_ANSWER) } }),
  })
  if (!reply.ok) throw new Error(`the fake's reply control answered ${reply.status}`)
  await api('POST', '/api/resumes', {
    name: 'Tools Programmer', template: 'technical', personalInfo: { name: 'Ada Lovelace' }, summary: 'Editor and pipeline engineer.',
    experience: [], education: [], skills: {}, projects: [], gamingExperience: {},
  })
  context = await env.newContext(key)
})
afterAll(async () => {
  fake?.stop()
  await env?.close()
})

describe('cover letters', () => {
  let letterId = ''

  it('generates a letter, autosaves typing, and keeps text typed just before leaving the page', async () => {
    const page = await context.newPage()
    const errors = collectPageErrors(page)
    await page.goto('/cover-letter')
    await page.getByText('No cover letters yet').waitFor()
    await page.getByRole('button', { name: 'Generate Cover Letter' }).first().click()
    await page.getByTestId('cover-letter-generate-company').fill('Nimbus Forge')
    await page.getByTestId('cover-letter-generate-position').fill('Tools Programmer')
    await page.getByTestId('cover-letter-generate-resume').selectOption({ label: 'Tools Programmer' })
    await page.getByTestId('cover-letter-generate-submit').click()
    await page.waitForURL(/\/cover-letter\/[^/]+$/, { timeout: 30_000 })
    letterId = new URL(page.url()).pathname.split('/').pop()!

    await editor(page).getByText('rebuilt the level pipeline').waitFor()
    expect(await page.locator('#page-title').innerText()).toBe('Tools Programmer at Nimbus Forge')
    expect(await page.getByTestId('editor-status').count()).toBe(0)

    await typeAtEnd(page, ' Typed in the editor.')
    await status(page, 'Unsaved changes').waitFor()
    await status(page, 'Saved').waitFor({ timeout: 10_000 })
    expect(await storedText(letterId)).toContain('Best regards,\nAda Typed in the editor.')

    // Leaving before the autosave's wait has passed stores the text first.
    await typeAtEnd(page, ' Last words.')
    await page.getByRole('link', { name: 'Cover Letter', exact: true }).first().click()
    await page.waitForURL(url => url.pathname === '/cover-letter')
    expect(await storedText(letterId)).toContain('Ada Typed in the editor. Last words.')

    await page.goto(`/cover-letter/${letterId}`)
    await editor(page).getByText('Last words.').waitFor()
    expect(errors).toEqual([])
    await page.close()
  })

  it('a save that cannot reach the stack retries, shows it, and lands once the stack answers', async () => {
    const page = await context.newPage()
    await page.goto(`/cover-letter/${letterId}`)
    await editor(page).getByText('Last words.').waitFor()
    await context.setOffline(true)
    await typeAtEnd(page, ' Written offline.')
    await status(page, /Not saved — retrying in \d+ s/).waitFor({ timeout: 10_000 })
    await page.getByText('Failed to save cover letter').first().waitFor()
    expect(await page.getByTestId('editor-status-action').innerText()).toBe('Retry now')
    expect(await editor(page).innerText()).toContain('Written offline.')
    await context.setOffline(false)
    await page.getByTestId('editor-status-action').click()
    await status(page, 'Saved').waitFor({ timeout: 10_000 })
    expect(await storedText(letterId)).toContain('Last words. Written offline.')
    await page.close()
  })
})
