// The new-user path through the real stack: first-run setup with the setup token and a local model server, the
// dashboard of an empty workspace, a claimed daily challenge, and the gamification hub.
import type { BrowserContext, Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startFake, type FakeProvider } from '../unit/support/fakeProviders'
import {
  ACCESS_KEY_STORAGE_KEY, CLIENT_ORIGIN, recordStackRequests, SETUP_TOKEN, STACK_ORIGIN, startEnvironment, type Environment, type StackExchange,
} from './support/harness'

let env: Environment
let ai: FakeProvider
let context: BrowserContext
let page: Page
let accessKey = ''
const pageErrors: string[] = []
let exchanges: StackExchange[] = []

async function stackCall(method: string, path: string, body?: unknown): Promise<{ status: number, body: any }> {
  const response = await fetch(`${STACK_ORIGIN}${path}`, {
    method,
    headers: { 'authorization': `Bearer ${accessKey}`, 'origin': CLIENT_ORIGIN, ...(body === undefined ? {} : { 'content-type': 'application/json' }) },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  return { status: response.status, body: await response.json() }
}

const toastWith = (text: string) => page.locator('[role="status"], [role="alert"]').filter({ hasText: text }).first()
const focusedId = () => page.evaluate(() => document.activeElement?.id ?? '')

beforeAll(async () => {
  env = await startEnvironment()
  ai = await startFake('openai_compatible.mjs', ['--flavour', 'local', '--models', 'llama3.2,mistral'])
  context = await env.newContext()
  page = await context.newPage()
  page.on('pageerror', error => pageErrors.push(error.message))
  exchanges = recordStackRequests(page)
})
afterAll(async () => {
  ai?.stop()
  await env?.close()
})

describe('a new user', () => {
  it('is sent to setup, mints the key with the setup token and saves a profile and a local model server', async () => {
    await page.goto('/')
    await page.waitForURL(url => url.pathname === '/setup')
    await page.getByTestId('setup-step-profile').waitFor()
    // The start-up splash painted from the page is gone once the app has mounted.
    expect(await page.locator('#__nuxt-loader').count()).toBe(0)
    expect(await page.locator('[aria-current="step"]').getAttribute('aria-label')).toBe('Step 1: Profile, current step')

    await page.getByLabel('Your Name').fill('Alex Rivera')
    await page.getByLabel('Current Role (optional)').fill('Gameplay Programmer')
    await page.getByLabel('Current Role (optional)').press('Enter')

    await page.getByTestId('setup-step-ai').waitFor()
    // The focus follows the form to the new step's heading instead of dropping to the page.
    await page.waitForFunction(() => document.activeElement?.id === 'setup-step-title')
    expect(await page.getByTestId('setup-command').textContent()).toBe('ollama run llama3.2')
    await page.getByLabel('Local endpoint').fill(ai.baseUrl)
    await page.getByLabel('Local model name').fill('mistral')
    expect(await page.getByTestId('setup-command').textContent()).toBe('ollama run mistral')
    // Without a key the stack refuses the test; it runs when the workspace is opened.
    await page.getByTestId('setup-test-local').click()
    await toastWith('Providers can be tested once the access key exists').waitFor()
    await page.getByTestId('setup-next').click()

    await page.getByTestId('setup-step-done').waitFor()
    expect(await focusedId()).toBe('setup-step-title')
    await page.getByTestId('setup-secure-auth').waitFor()
    // Nothing is saved yet, and the summary says so.
    expect(await page.getByTestId('setup-step-done').textContent()).toContain('Your profile will be saved as Alex Rivera.')
    // Without the token nothing is sent and the page says what is missing, on the field and in one toast.
    const missingToken = 'Enter the setup token to initialize the first API key.'
    for (let attempt = 0; attempt < 3; attempt += 1) await page.getByTestId('setup-open-workspace').click()
    await toastWith(missingToken).waitFor()
    // A repeated failure replaces its toast (the replaced ones fade out first).
    await expect.poll(() => page.locator('[role="alert"]').filter({ hasText: missingToken }).count()).toBe(1)
    const tokenField = page.getByLabel('Setup token')
    expect(await tokenField.getAttribute('aria-invalid')).toBe('true')
    const describedBy = await tokenField.getAttribute('aria-describedby')
    expect(await page.locator(`#${describedBy}`).textContent()).toContain(missingToken)
    expect(new URL(page.url()).pathname).toBe('/setup')

    await page.getByLabel('Setup token').fill(SETUP_TOKEN)
    await page.getByTestId('setup-open-workspace').click()
    // No statistics could be read before the key existed, so the first recommended step is the résumé page.
    await page.waitForURL(url => url.pathname === '/resume', { timeout: 20_000 })
    await toastWith('Setup complete').waitFor()

    accessKey = await page.evaluate(name => window.localStorage.getItem(name) ?? '', ACCESS_KEY_STORAGE_KEY)
    expect(accessKey).toMatch(/^tully_[A-Za-z0-9_-]{43}$/)
    // Until the key existed the page asked only for the status and then for the key; nothing was refused, then or after.
    const keyMinted = exchanges.findIndex(({ method, path }) => method === 'POST' && path === '/api/auth/init')
    expect(keyMinted).toBeGreaterThan(0)
    expect([...new Set(exchanges.slice(0, keyMinted).map(({ method, path }) => `${method} ${path}`))]).toEqual(['GET /api/auth/status'])
    expect(exchanges[keyMinted]!.status).toBe(200)
    expect(exchanges.filter(({ status }) => status === 401)).toEqual([])
    const profile = await stackCall('GET', '/api/user/profile')
    expect(profile.body).toMatchObject({ name: 'Alex Rivera', currentRole: 'Gameplay Programmer' })
    const settings = await stackCall('GET', '/api/settings')
    expect(settings.body).toMatchObject({ localModelEndpoint: ai.baseUrl, localModelName: 'mistral' })
    // The completion's local check reached the model server.
    expect((await ai.requests()).map(({ method, path }) => `${method} ${path}`)).toContain('GET /v1/models')
  })

  it('can revisit setup with the key: the stored profile and endpoint are filled in, tests run, no key fields are asked', async () => {
    await page.goto('/setup')
    await page.getByTestId('setup-step-profile').waitFor()
    expect(await page.getByLabel('Your Name').inputValue()).toBe('Alex Rivera')
    expect(await page.getByLabel('Current Role (optional)').inputValue()).toBe('Gameplay Programmer')
    await page.getByTestId('setup-next').click()
    expect(await page.getByLabel('Local endpoint').inputValue()).toBe(ai.baseUrl)
    expect(await page.getByLabel('Local model name').inputValue()).toBe('mistral')
    await page.getByTestId('setup-test-local').click()
    await toastWith('Local Model is reachable').waitFor()
    expect(await page.getByTestId('setup-local-status').textContent()).toBe('Reachable')
    expect((await page.getByTestId('setup-local-models').textContent())?.trim()).toBe('Models on this server: llama3.2, mistral')
    await page.getByTestId('setup-next').click()
    await page.getByTestId('setup-step-done').waitFor()
    expect(await page.getByLabel('Setup token').count()).toBe(0)
    expect(await page.getByLabel('Existing API key').count()).toBe(0)
    expect(await page.getByTestId('setup-step-done').textContent()).toContain('Your profile will be saved as Alex Rivera.')
    // Saving the revisit keeps what is stored: nothing is blanked.
    await page.getByTestId('setup-open-workspace').click()
    await page.waitForURL(url => url.pathname !== '/setup', { timeout: 20_000 })
    expect((await stackCall('GET', '/api/user/profile')).body).toMatchObject({ name: 'Alex Rivera', currentRole: 'Gameplay Programmer' })
    expect((await stackCall('GET', '/api/settings')).body).toMatchObject({ localModelEndpoint: ai.baseUrl, localModelName: 'mistral' })
  })

  it('sees the onboarding card on the empty dashboard', async () => {
    await page.goto('/')
    const onboarding = page.getByTestId('dashboard-onboarding')
    await onboarding.waitFor()
    expect(await onboarding.locator('h2').textContent()).toBe('Stand up your hiring workspace')
    // A name and a role are not yet a complete profile.
    expect((await page.getByTestId('dashboard-onboarding-primary').textContent())?.trim()).toBe('Complete Setup')
    expect(await page.getByTestId('dashboard-onboarding-primary').getAttribute('href')).toBe('/setup')
    // The checklist ticks what setup stored: the name and a reachable local model; the rest is still to do.
    const ticked = await onboarding.locator('[data-onboarding-step]').evaluateAll(links =>
      links.map(link => [link.getAttribute('data-onboarding-step'), link.getAttribute('data-done')]))
    expect(ticked).toEqual([['profile', 'true'], ['aiProvider', 'true'], ['resume', 'false'], ['jobSearch', 'false']])
    // Whatever the stack offers a new user for today is shown beside the onboarding, not held back until an action.
    const { body: { challenges } } = await stackCall('GET', '/api/gamification/challenges')
    if (challenges.length > 0) expect(await page.getByTestId('dashboard-challenge-name').textContent()).toBe(challenges[0].name)
    else expect(await page.getByTestId('dashboard-challenge').count()).toBe(0)
  })

  it('claims a daily challenge whose goal an action reached', async () => {
    const award = await stackCall('POST', '/api/gamification/award-xp', { amount: 15, reason: 'pipeline_job_search' })
    expect(award.status).toBe(200)
    const { body: { challenges } } = await stackCall('GET', '/api/gamification/challenges')
    // The first challenge of every day is a warm-up that one rewarded action completes.
    const warmUp = challenges[0]
    expect(warmUp).toMatchObject({ completed: false })
    expect(warmUp.progress).toBeGreaterThanOrEqual(warmUp.goal)

    await page.goto('/')
    await page.getByTestId('dashboard-welcome').waitFor()
    expect(await page.getByTestId('dashboard-greeting').textContent()).toBe('Welcome, Alex Rivera!')
    expect(await page.getByTestId('dashboard-challenge-name').textContent()).toBe(warmUp.name)
    expect(await page.getByTestId('dashboard-level').textContent()).toBe('Level 1')
    expect(await page.getByTestId('work-pipeline-next').textContent()).toBe('Next step: Search Jobs')

    const claimed = page.waitForResponse(response => response.url() === `${STACK_ORIGIN}/api/gamification/challenges/${warmUp.id}/complete`)
    await page.getByRole('button', { name: `Claim reward for challenge ${warmUp.name}` }).click()
    expect((await claimed).status()).toBe(200)
    await toastWith('Challenge completed').waitFor()
    await page.getByTestId('dashboard-activity-item').filter({ hasText: 'Daily challenge completed' }).waitFor()

    const progress = await stackCall('GET', '/api/gamification/progress')
    expect(progress.body.xp).toBeGreaterThanOrEqual(15 + warmUp.xpReward)
  })

  it('opens the gamification hub with the claimed challenge done', async () => {
    await page.goto('/gamification')
    await page.getByTestId('gamification-summary').waitFor()
    const { body: progress } = await stackCall('GET', '/api/gamification/progress')
    expect(await page.getByTestId('gamification-level').textContent()).toBe(`Level ${progress.level}`)
    expect(await page.getByTestId('gamification-xp').textContent()).toContain(`${progress.xp} / `)
    const { body: { challenges } } = await stackCall('GET', '/api/gamification/challenges')
    const done = page.locator(`[data-challenge="${challenges[0].id}"]`)
    expect(await done.textContent()).toContain('Done')
    await page.getByTestId('gamification-achievements').waitFor()
    expect(await page.locator('[data-achievement][data-unlocked="true"]').count()).toBe(progress.achievements.length)
    expect(pageErrors).toEqual([])
  })

  it('sees a failed dashboard load with its message, and retry recovers', async () => {
    const failing = `${STACK_ORIGIN}/api/stats/dashboard`
    await page.route(failing, route => route.fulfill({
      status: 500, contentType: 'application/json', body: JSON.stringify({ error: 'internal', message: 'The database is busy.' }),
    }))
    await page.goto('/')
    const alert = page.locator('[role="alert"]').filter({ hasText: 'Dashboard' })
    await alert.waitFor()
    expect(await alert.textContent()).toContain('The database is busy.')
    await toastWith('The database is busy.').waitFor()
    await page.unroute(failing)
    await page.getByRole('button', { name: 'Retry loading dashboard data' }).click()
    await page.getByTestId('dashboard-welcome').waitFor()
  })

  it('keeps the hub when the weekly summary fails', async () => {
    const weekly = `${STACK_ORIGIN}/api/gamification/weekly`
    await page.route(weekly, route => route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"internal","message":"boom"}' }))
    await page.goto('/gamification')
    await page.getByTestId('gamification-summary').waitFor()
    expect(await page.getByTestId('gamification-weekly').textContent()).toContain('No weekly activity yet — complete a challenge to start the trend.')
    expect(await page.getByTestId('gamification-monthly').textContent()).toContain('total XP')
    await page.unroute(weekly)
  })
})
