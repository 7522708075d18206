// The chat page against the real stack in a workspace with no AI provider: it says what to fill in before anything
// is typed, and a message gets the failure texts at once (over the chat socket, then the HTTP fallback).
import type { BrowserContext } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { CLIENT_ORIGIN, collectPageErrors, recordStackRequests, startEnvironment, STACK_ORIGIN, type Environment } from './support/harness'

let env: Environment
let context: BrowserContext

beforeAll(async () => {
  env = await startEnvironment()
  const key = await env.mintAccessKey()
  // No provider at all: the local endpoint cleared and no cloud key stored.
  const cleared = await fetch(`${STACK_ORIGIN}/api/settings/api-keys`, {
    method: 'PUT',
    headers: { 'content-type': 'application/json', 'authorization': `Bearer ${key}`, 'origin': CLIENT_ORIGIN },
    body: JSON.stringify({ localModelEndpoint: '' }),
  })
  if (!cleared.ok) throw new Error(`clearing the local endpoint answered ${cleared.status}`)
  context = await env.newContext(key)
})
afterAll(async () => {
  await env?.close()
})

describe('AI chat with no provider set up', () => {
  it('warns before anything is typed and answers a send with the failure texts, keeping the message', async () => {
    const page = await context.newPage()
    const errors = collectPageErrors(page)
    const exchanges = recordStackRequests(page)
    await page.goto('/ai/chat')
    const log = page.getByTestId('ai-chat-log')
    await log.getByText('Hi, I’m Tully. What are we moving forward on today—resume, interviews, or job search?').waitFor()
    expect(await page.getByTestId('ai-chat-warning').innerText())
      .toContain('No AI provider is set up yet. Add your local model endpoint or a cloud API key in Settings → AI Providers.')
    expect(await page.locator('h1').innerText()).toBe('Chat with TullyForge')

    await page.locator('#ai-chat-input').fill('Which studios hire tools programmers?')
    await page.keyboard.press('Enter')
    await log.getByText('I hit an error processing that request. Please try again.').waitFor()
    await page.getByText('Chat request failed. Please try again.').waitFor()
    expect(await log.getByText('Which studios hire tools programmers?').count()).toBe(1)
    expect(exchanges.some(exchange => exchange.method === 'POST' && exchange.path === '/api/ai/chat')).toBe(true)
    expect(await page.getByTestId('ai-chat-status').innerText()).toBe('Ready when you are')
    expect(errors).toEqual([])
    await page.close()
  })
})
