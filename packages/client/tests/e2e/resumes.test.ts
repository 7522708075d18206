// Résumés through the real stack: create in the library, edit and save, the saved content read back, a PDF export
// read back with pdftotext and its reading-check badge, the preview's template; and a save that keeps the stored
// fields the editor has no place for.
import { execFileSync } from 'node:child_process'
import { join } from 'node:path'
import type { BrowserContext, Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { collectPageErrors, STACK_ORIGIN, startEnvironment, type Environment } from './support/harness'

let env: Environment
let key: string
let context: BrowserContext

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

/** Types into a prose field (a CodeMirror editor once loaded) found by its label. */
async function typeProse(page: Page, label: string, text: string, nth = 0) {
  const field = page.locator(`.cm-content[aria-label="${label}"]`).nth(nth)
  await field.waitFor()
  await field.click()
  await page.keyboard.insertText(text)
}

const SUMMARY = 'Gameplay engineer with eight years of shipping console and PC titles across three studios.'
const DESCRIPTION = 'Built the combat and camera systems for two shipped action titles.'

beforeAll(async () => {
  env = await startEnvironment()
  key = await env.mintAccessKey()
  context = await env.newContext(key)
})
afterAll(async () => {
  await env?.close()
})

describe('résumé workspace', () => {
  it('creates, edits, saves, exports a readable PDF and previews it in its template', async () => {
    const page = await context.newPage()
    const errors = collectPageErrors(page)
    await page.goto('/resume')
    await page.getByText('No resumes yet').waitFor()
    await page.getByRole('button', { name: 'Create Resume' }).first().click()
    await page.locator('[data-testid="resume-create-name"]').fill('Gameplay Engineer')
    await page.locator('[data-testid="resume-create-template"]').selectOption('gaming')
    await page.locator('[data-testid="resume-create-submit"]').click()
    await page.locator('[data-testid="resume-editor"]').waitFor()

    await page.locator('[data-testid="resume-personal-name"]').fill('Ada Lovelace')
    await page.locator('[data-testid="resume-personal-email"]').fill('ada@example.org')
    await typeProse(page, 'Professional Summary', SUMMARY)
    await page.locator('[data-testid="resume-tab-experience"]').click()
    await page.locator('[data-testid="resume-experience-add"]').click()
    await page.locator('[data-testid="resume-experience-title"]').fill('Senior Gameplay Engineer')
    await page.locator('[data-testid="resume-experience-company"]').fill('Forge Interactive')
    await page.locator('[data-testid="resume-experience-start"]').fill('2021-03')
    await page.locator('[data-testid="resume-experience-end"]').fill('2024-06')
    await typeProse(page, 'Description', DESCRIPTION)
    await page.locator('[data-testid="resume-save"]').click()
    await page.getByText(/Resume saved/).first().waitFor()

    const [stored] = await api<Array<Record<string, any>>>('GET', '/api/resumes')
    expect(stored).toMatchObject({ name: 'Gameplay Engineer', template: 'gaming', isDefault: true, summary: SUMMARY })
    expect(stored!.experience).toMatchObject([{ title: 'Senior Gameplay Engineer', company: 'Forge Interactive', startDate: '2021-03', endDate: '2024-06', description: DESCRIPTION }])

    const downloading = page.waitForEvent('download')
    await page.locator('[data-testid="resume-editor-toolbar"] button[aria-label="Export resume"]').click()
    await page.getByRole('menuitem', { name: /PDF/ }).click()
    const download = await downloading
    const file = join(env.dataDir, 'export.pdf')
    await download.saveAs(file)
    // Templates may set headings in capitals: compare case and spacing apart.
    const text = execFileSync('pdftotext', [file, '-']).toString().toLowerCase().replace(/\s+/g, ' ')
    const order = ['Ada Lovelace', 'Professional Summary', 'Experience', 'Senior Gameplay Engineer', 'Forge Interactive']
      .map(part => text.indexOf(part.toLowerCase()))
    expect(order.map(index => index >= 0), text).toEqual([true, true, true, true, true])
    expect([...order].sort((a, b) => a - b)).toEqual(order)
    await expect(page.locator('[data-testid="resume-ats-badge"]').textContent()).resolves.toBe('ATS-readable')

    await page.goto(`/resume/preview?id=${stored!.id}`)
    const document = page.locator('[data-testid="resume-preview-document"]')
    await document.waitFor()
    expect(await document.getAttribute('class')).toContain('resume-preview-theme-gaming')
    expect(await document.textContent()).toContain('Mar 2021 - Jun 2024')
    await page.emulateMedia({ media: 'print' })
    expect(await page.locator('[data-testid="resume-preview-print"]').isVisible()).toBe(false)
    expect(await page.locator('nav[aria-label]').first().isVisible()).toBe(false)
    expect(await document.isVisible()).toBe(true)
    expect(errors).toEqual([])
  })

  it('keeps the stored fields the editor cannot show through a save', async () => {
    const created = await api('POST', '/api/resumes', {
      name: 'Imported', template: 'technical',
      personalInfo: { name: 'Bea Byte', email: 'bea@example.org', website: 'https://bea.dev', github: 'https://github.com/bea' },
      summary: SUMMARY,
      experience: [{ title: 'Tools Programmer', company: 'Mill Games', startDate: '2019-01', endDate: '2020-12', description: DESCRIPTION, achievements: ['Cut build times by 40%, across 3 platforms'], technologies: ['C++', 'Lua'] }],
      education: [{ degree: 'BSc', field: 'Computer Science', school: 'Uni of Tests', year: '2018-06' }],
      skills: { technical: ['C++'], gaming: ['Speedrunning'] },
      gamingExperience: { platforms: 'PC, Switch', shippedTitles: 'Shipped Ember, a 2024 RPG' },
    })
    const page = await context.newPage()
    await page.goto(`/resume?id=${created.id}`)
    await page.locator('[data-testid="resume-editor"]').waitFor()
    await typeProse(page, 'Professional Summary', ' Now leading tools.')
    await page.locator('[data-testid="resume-save"]').click()
    await page.getByText(/Resume saved/).first().waitFor()

    const saved = await api<Record<string, any>>('GET', `/api/resumes/${created.id}`)
    expect(saved.summary).toContain('Now leading tools.')
    expect(saved.personalInfo).toMatchObject({ website: 'https://bea.dev', github: 'https://github.com/bea' })
    expect(saved.experience[0]).toMatchObject({ achievements: ['Cut build times by 40%, across 3 platforms'], technologies: ['C++', 'Lua'] })
    expect(saved.education[0]).toMatchObject({ field: 'Computer Science' })
    expect(saved.skills).toMatchObject({ gaming: ['Speedrunning'] })
    expect(saved.gamingExperience).toMatchObject({ platforms: 'PC, Switch', shippedTitles: 'Shipped Ember, a 2024 RPG' })
  })

  it('returns to the library when a résumé cannot be loaded, asks before exporting unsaved edits, and moves the default', async () => {
    const page = await context.newPage()
    await page.goto('/resume?id=00000000-0000-4000-8000-000000000000')
    await page.getByText('Failed to fetch resume').first().waitFor()
    await page.locator('[data-testid="resume-library"]').waitFor()
    expect(await page.locator('[data-testid="resume-editor"]').count()).toBe(0)

    const [, imported] = await api<Array<Record<string, any>>>('GET', '/api/resumes')
    expect(imported).toMatchObject({ name: 'Imported', isDefault: false })
    await page.locator(`[data-testid="resume-card-${imported!.id}"] button[aria-label="Make Imported the default resume"]`).click()
    await page.locator(`[data-testid="resume-card-${imported!.id}"]`).getByText('Default', { exact: true }).waitFor()
    const after = await api<Record<string, any>>('GET', `/api/resumes/${imported!.id}`)
    expect(after).toMatchObject({ isDefault: true, summary: expect.stringContaining('Now leading tools.') })
    expect(after.experience[0].achievements).toEqual(['Cut build times by 40%, across 3 platforms'])

    await page.locator(`[data-testid="resume-card-${imported!.id}"] button[aria-label="Edit resume Imported"]`).click()
    await page.locator('[data-testid="resume-editor"]').waitFor()
    await page.locator('[data-testid="resume-personal-name"]').fill('Bea B. Byte')
    await page.locator('[data-testid="resume-editor-toolbar"] button[aria-label="Export resume"]').click()
    await page.getByRole('menuitem', { name: /DOCX/ }).click()
    await page.getByText('Unsaved changes').waitFor()
    const downloading = page.waitForEvent('download')
    await page.locator('[data-testid="resume-unsaved-save"]').click()
    const download = await downloading
    expect(download.suggestedFilename()).toMatch(/\.docx$/)
    expect((await api<Record<string, any>>('GET', `/api/resumes/${imported!.id}`)).personalInfo.name).toBe('Bea B. Byte')
  })
})
