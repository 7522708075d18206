// The job board through the real stack reading the fake job boards (one Greenhouse board, one Lever company, set up
// through the settings as a user would): the first refresh, the cards newest first, the filters, a job in full with
// only a safe website link, save and apply, the dashboard and the workspace search following; then "AI Match" with a
// résumé and a local model server filling "Recommended for you" with the model's scores. The tests run in order on
// one workspace: the later ones use the catalogue and the application of the first.
import type { BrowserContext, Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startFake, type FakeProvider } from '../unit/support/fakeProviders'
import { jobProviderSettings, startFakeJobBoards, type FakeJobBoards } from './support/fakeJobBoards'
import { CLIENT_ORIGIN, collectPageErrors, STACK_ORIGIN, startEnvironment, type Environment } from './support/harness'

let env: Environment
let boards: FakeJobBoards
let model: FakeProvider
let key: string
let context: BrowserContext

interface JobRow { id: string, title: string, company: string, matchScore?: number }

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

const listedTitles = (page: Page) => page.getByTestId('jobs-list').getByTestId('job-card').locator('h3').allInnerTexts()
// Lists and counts follow a click a moment later: generous on a loaded machine.
const settled = { timeout: 20_000 }
const toast = (page: Page, text: string) => page.getByRole('region', { name: 'Notifications' }).getByText(text).first()

// The fixtures' postings by their dates; the Greenhouse one without a title is skipped by the stack.
const NEWEST_FIRST = [
  'Junior Level Designer', 'Environment Artist', 'Senior Gameplay Programmer', 'Gameplay Engineer (Contract)', 'Community Manager',
]
const APPLIED = 'Senior Gameplay Programmer'
const NOTES = 'Referred by Sam from the combat team.'

beforeAll(async () => {
  env = await startEnvironment()
  boards = await startFakeJobBoards()
  model = await startFake('openai_compatible.mjs', ['--flavour', 'local', '--models', 'llama3.2'])
  key = await env.mintAccessKey()
  await api('PUT', '/api/settings', jobProviderSettings(boards.baseUrl, {
    greenhouse: [{ board: 'riotgames', company: 'Riot Games' }],
    lever: [{ slug: 'tinyfox', company: 'Tiny Fox' }],
  }))
  await api('PUT', '/api/settings/api-keys', { localModelEndpoint: model.baseUrl, localModelName: 'llama3.2' })
  context = await env.newContext(key)
})
afterAll(async () => {
  model?.stop()
  await boards?.stop()
  await env?.close()
})

describe('job board', () => {
  it('refreshes from the boards, filters, saves and applies, and the dashboard and search follow', async () => {
    const page = await context.newPage()
    const errors = collectPageErrors(page)
    await page.goto('/jobs')
    await page.getByText('No jobs loaded yet').waitFor()
    await page.getByRole('button', { name: 'Refresh Jobs' }).click()
    await page.getByTestId('jobs-summary').filter({ hasText: 'Showing 1-5 of 5 jobs' }).waitFor()
    expect(await listedTitles(page)).toEqual(NEWEST_FIRST)
    const asked = (await boards.requests()).map(request => request.path)
    expect(asked).toEqual(expect.arrayContaining(['/v1/boards/riotgames/jobs', '/v0/postings/tinyfox']))

    await page.getByLabel('Remote Only').check()
    await expect.poll(() => listedTitles(page), settled).toEqual(['Environment Artist', 'Gameplay Engineer (Contract)'])
    await page.getByTestId('jobs-filter-platform').selectOption({ label: 'Steam' })
    await expect.poll(() => listedTitles(page), settled).toEqual(['Gameplay Engineer (Contract)'])
    expect(await page.getByTestId('jobs-filters-active').innerText()).toBe('2 active')
    await page.getByRole('button', { name: 'Clear all job filters' }).click()
    await expect.poll(() => listedTitles(page), settled).toEqual(NEWEST_FIRST)
    expect(await page.getByTestId('jobs-filters-active').count()).toBe(0)

    // The job in full: its board's HTML as readable text, the classified fields, a website link that opens apart.
    await page.getByRole('link', { name: `Open job details for ${APPLIED} at Riot Games` }).click()
    await page.waitForURL(/\/jobs\/[^/]+$/)
    const jobId = new URL(page.url()).pathname.split('/').pop()!
    await page.getByRole('heading', { name: APPLIED, level: 1 }).waitFor()
    const description = await page.getByTestId('job-detail-description').innerText()
    expect(description).toContain('Build the combat systems of our next MOBA for PC and console.')
    expect(description).not.toMatch(/<|&lt;|&amp;|track\(\)/)
    for (const heading of ['Requirements', 'Technologies', 'Platforms', 'Genres']) {
      await page.getByRole('heading', { name: heading, exact: true }).waitFor()
    }
    expect(await page.getByTestId('job-detail-requirements').locator('li').allInnerTexts())
      .toEqual(['5+ years of C++ in shipped games', 'Experience with Unreal Engine'])
    expect(await page.getByTestId('job-detail-technologies').locator('span').allInnerTexts()).toEqual(['Unreal Engine', 'C++'])
    expect(await page.getByTestId('job-detail-platforms').locator('.badge').allInnerTexts()).toEqual(['PC', 'Console'])
    expect(await page.getByTestId('job-detail-genres').locator('.badge').allInnerTexts()).toEqual(['MOBA'])
    const website = page.getByRole('link', { name: 'Open website for Riot Games' })
    expect(await website.innerText()).toBe('Visit Website')
    expect(await website.getAttribute('href')).toBe('https://boards.example.test/riotgames/jobs/4012001')
    expect(await website.getAttribute('target')).toBe('_blank')
    expect(await website.getAttribute('rel')).toBe('noopener noreferrer')

    const save = page.getByTestId('job-detail-save')
    expect(await save.innerText()).toBe('Save Job')
    await save.click()
    await toast(page, 'Job saved').waitFor()
    await expect.poll(() => save.innerText(), settled).toBe('Saved')
    expect(await save.getAttribute('aria-pressed')).toBe('true')
    expect((await api<Array<{ jobId: string }>>('GET', '/api/jobs/saved')).map(saved => saved.jobId)).toEqual([jobId])

    const apply = page.getByRole('button', { name: 'Apply to this job' })
    expect(await apply.innerText()).toBe('Apply Now')
    await apply.click()
    const dialog = page.getByTestId('job-apply-dialog')
    await dialog.getByRole('heading', { name: `Apply to ${APPLIED}` }).waitFor()
    const notes = dialog.locator('.cm-content[aria-label="Application notes"]')
    await notes.waitFor()
    await notes.click()
    await page.keyboard.insertText(NOTES)
    await dialog.getByRole('button', { name: 'Submit job application' }).click()
    await toast(page, 'Application submitted').waitFor()
    await dialog.waitFor({ state: 'detached' })
    expect(await api<Array<Record<string, any>>>('GET', '/api/jobs/applications'))
      .toMatchObject([{ jobId, notes: NOTES }])

    // The dashboard, reached inside the app, counts the saved job and shows the application.
    await page.getByRole('link', { name: 'Dashboard', exact: true }).first().click()
    await page.waitForURL(url => url.pathname === '/')
    await expect.poll(() => page.getByTestId('dashboard-stat-savedJobs').innerText(), settled).toBe('1')
    await page.getByRole('link', { name: 'Search Jobs: Complete' }).waitFor()
    await page.getByTestId('dashboard-activity-item').filter({ hasText: 'Job application recorded' }).first().waitFor()

    // The workspace search finds the job by its title and opens it, still saved.
    await page.keyboard.press('Control+k')
    const input = page.getByTestId('workspace-search-input')
    await input.waitFor()
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'workspace-search-input')
    await input.fill(APPLIED)
    await input.press('Enter')
    await page.getByRole('list', { name: 'Search results' }).getByRole('button', { name: new RegExp(`^Job ${APPLIED}`) }).click()
    await page.waitForURL(url => url.pathname === `/jobs/${jobId}`)
    await page.getByRole('heading', { name: APPLIED, level: 1 }).waitFor()
    await expect.poll(() => page.getByTestId('job-detail-save').innerText(), settled).toBe('Saved')
    expect(errors).toEqual([])
    await page.close()
  })

  it('shows no website link for a posting whose address is not http(s)', async () => {
    const page = await context.newPage()
    await page.goto('/jobs')
    await page.getByRole('link', { name: 'Open job details for Community Manager at Riot Games' }).click()
    await page.getByRole('heading', { name: 'Community Manager', level: 1 }).waitFor()
    await page.getByTestId('job-detail-company').getByText('Riot Games').waitFor()
    expect(await page.getByText('Visit Website').count()).toBe(0)
    expect(await page.locator('a[href^="javascript:"]').count()).toBe(0)
    await page.close()
  })

  it('"AI Match" with a résumé fills "Recommended for you" with the model\'s scores, leaving out the applied job', async () => {
    await api('POST', '/api/resumes', {
      name: 'Level Designer', template: 'gaming', personalInfo: { name: 'Ada Lovelace', location: 'Stockholm' },
      summary: 'Level designer: cozy puzzle levels in Unity and Godot, open worlds in Blender, a roguelike shipped on Steam, '
        + 'and a community of players I talk to every day.',
      experience: [], education: [], skills: { technical: ['Unity', 'Godot', 'Blender'] }, projects: [], gamingExperience: {},
    })
    const byTitle = new Map((await api<{ jobs: JobRow[] }>('GET', '/api/jobs')).jobs.map(job => [job.title, job.id]))
    // Locally the level designer ranks first and the community manager fourth: the model's scores reorder them.
    const modelScores: Record<string, number> = {
      'Community Manager': 91, 'Junior Level Designer': 88, 'Gameplay Engineer (Contract)': 64, 'Environment Artist': 41, [APPLIED]: 97,
    }
    await fetch(`${model.root}/_control/reply`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ reply: { content: JSON.stringify({
        matches: Object.entries(modelScores).map(([title, score]) => ({ jobId: byTitle.get(title), score, explanation: `Fits: ${title}.` })),
      }) } }),
    })

    const page = await context.newPage()
    const errors = collectPageErrors(page)
    await page.goto('/jobs')
    await page.getByTestId('jobs-summary').waitFor()
    expect(await page.getByTestId('jobs-recommendations').count()).toBe(0)
    await page.getByRole('button', { name: 'Match jobs to your primary resume with AI' }).click()
    await toast(page, 'AI job matching complete. Recommendations updated.').waitFor()

    const strip = page.getByRole('region', { name: 'AI-recommended jobs' })
    await strip.getByRole('heading', { name: 'Recommended for you' }).waitFor()
    const cards = strip.getByTestId('job-card')
    await expect.poll(() => cards.count(), settled).toBe(4)
    const shown = await Promise.all((await cards.all()).map(async card => [
      await card.locator('h3').innerText(), await card.getByTestId('job-match-score').innerText(),
    ]))
    // The model's scores, best first; the job already applied to is not recommended again.
    expect(shown).toEqual([
      ['Community Manager', '91%'], ['Junior Level Designer', '88%'], ['Gameplay Engineer (Contract)', '64%'], ['Environment Artist', '41%'],
    ])
    // One ranking request with the résumé (the model is also asked to enrich the new postings in the background).
    const rankings = (await model.requests())
      .map(request => JSON.stringify(request.body?.messages ?? []))
      .filter(messages => messages.includes('You rank game-industry job postings'))
    expect(rankings).toHaveLength(1)
    expect(rankings[0]).toContain('cozy puzzle levels in Unity and Godot')
    expect(errors).toEqual([])
    await page.close()
  })
})
