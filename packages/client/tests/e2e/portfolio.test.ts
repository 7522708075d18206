// The portfolio through the real stack: two projects added in the dialog (one with an uploaded picture), a move
// that survives a reload, the picture drawn from a blob: URL, a PDF export in the stored order, and the preview with
// featured projects first and only safe links.
import { execFileSync } from 'node:child_process'
import { join } from 'node:path'
import { deflateSync, crc32 } from 'node:zlib'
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

/** A small opaque PNG (a red and blue gradient), built by hand so the test needs no image file. */
function samplePng(width = 48, height = 32): Buffer {
  const chunk = (type: string, data: Buffer) => {
    const typed = Buffer.concat([Buffer.from(type, 'ascii'), data])
    const length = Buffer.alloc(4)
    length.writeUInt32BE(data.length)
    const crc = Buffer.alloc(4)
    crc.writeUInt32BE(crc32(typed))
    return Buffer.concat([length, typed, crc])
  }
  const header = Buffer.alloc(13)
  header.writeUInt32BE(width, 0)
  header.writeUInt32BE(height, 4)
  header.set([8, 2, 0, 0, 0], 8)
  const rows = Buffer.alloc((width * 3 + 1) * height)
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) rows.set([Math.round((x / width) * 255), 40, Math.round((y / height) * 255)], y * (width * 3 + 1) + 1 + x * 3)
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0)),
  ])
}

/** Types into a prose field (a CodeMirror editor once loaded) found by its label. */
async function typeProse(page: Page, label: string, text: string) {
  const field = page.locator(`.cm-content[aria-label="${label}"]`).first()
  await field.waitFor()
  await field.click()
  await page.keyboard.insertText(text)
}

async function addProject(page: Page, project: { title: string, description: string, liveUrl?: string, featured?: boolean, png?: Buffer }) {
  await page.locator('[data-testid="portfolio-add-project"], button:has-text("Add Project")').first().click()
  const dialog = page.locator('[data-testid="portfolio-project-dialog"]')
  await dialog.waitFor()
  await dialog.locator('[data-testid="portfolio-project-title-input"]').fill(project.title)
  await typeProse(page, 'Description', project.description)
  if (project.liveUrl) await dialog.locator('[data-testid="portfolio-project-live-url"]').fill(project.liveUrl)
  if (project.featured) await dialog.locator('[data-testid="portfolio-project-featured"]').check()
  if (project.png) {
    await dialog.locator('[data-testid="portfolio-project-file"]').setInputFiles({ name: 'shot.png', mimeType: 'image/png', buffer: project.png })
    await dialog.getByText(/Image ready/).waitFor()
    await dialog.locator('[data-testid="portfolio-project-thumbnail"] img[src^="blob:"]').waitFor()
  }
  await dialog.locator('[data-testid="portfolio-project-save"]').click()
  await page.getByText('Project added').first().waitFor()
  await dialog.waitFor({ state: 'detached' }).catch(() => dialog.waitFor({ state: 'hidden' }))
}

const cardTitles = (page: Page) => page.locator('[data-testid="portfolio-project-title"]').allTextContents()

/** Waits until the picture in the locator is decoded and reports where it came from. */
async function decodedImage(page: Page, selector: string) {
  const image = page.locator(selector).first()
  await image.waitFor()
  await page.waitForFunction(element => (element as HTMLImageElement).complete && (element as HTMLImageElement).naturalWidth > 0, await image.elementHandle())
  return image.evaluate(element => ({ src: (element as HTMLImageElement).src, width: (element as HTMLImageElement).naturalWidth }))
}

beforeAll(async () => {
  env = await startEnvironment()
  key = await env.mintAccessKey()
  context = await env.newContext(key)
})
afterAll(async () => {
  await env?.close()
})

describe('portfolio builder and preview', () => {
  it('adds projects, keeps a move through a reload, shows pictures from blob: URLs and links only safe addresses', async () => {
    const page = await context.newPage()
    const errors = collectPageErrors(page)
    await page.goto('/portfolio')
    await page.getByText('Your portfolio is ready to build').waitFor()

    await addProject(page, {
      title: 'Ember Tactics', description: 'A turn-based tactics game with destructible terrain.', png: samplePng(),
    })
    await addProject(page, {
      title: 'Skyline Racer', description: 'An arcade racer with a rewind mechanic and split screen.',
      liveUrl: 'https://skyline.example.org/play', featured: true,
    })
    expect(await cardTitles(page)).toEqual(['Ember Tactics', 'Skyline Racer'])

    const emberCard = page.locator('[data-testid="portfolio-project-card"]', { hasText: 'Ember Tactics' })
    const picture = await decodedImage(page, '[data-testid="portfolio-project-card"] img')
    expect(picture.src.startsWith('blob:')).toBe(true)

    await emberCard.locator('[data-testid="portfolio-move-down"]').click()
    await page.getByText('Project order updated').first().waitFor()
    expect(await cardTitles(page)).toEqual(['Skyline Racer', 'Ember Tactics'])

    await page.reload()
    await page.locator('[data-testid="portfolio-workspace"]').waitFor()
    expect(await cardTitles(page)).toEqual(['Skyline Racer', 'Ember Tactics'])
    const stored = await api<{ projects: Array<{ title: string, image?: string }> }>('GET', '/api/portfolio')
    expect(stored.projects.map(project => project.title)).toEqual(['Skyline Racer', 'Ember Tactics'])
    expect(stored.projects[1]!.image).toMatch(/^\/api\/portfolio\/media\//)

    await page.locator('[data-testid="portfolio-profile-title"]').fill('Ada Lovelace - Gameplay Engineer')
    await page.locator('[data-testid="portfolio-profile-email"]').fill('ada@example.org')
    await page.locator('[data-testid="portfolio-profile-website"]').fill('https://ada.example.org')
    await page.locator('[data-testid="portfolio-profile-save"]').click()
    await page.getByText('Portfolio saved').first().waitFor()

    // The export follows the stored order.
    const downloading = page.waitForEvent('download')
    await page.locator('button[aria-label="Export portfolio"]').click()
    await page.getByRole('menuitem', { name: /PDF/ }).click()
    const download = await downloading
    await page.getByText('Portfolio exported').first().waitFor()
    expect(download.suggestedFilename()).toMatch(/^portfolio[a-z0-9-]*\.pdf$/)
    const file = join(env.dataDir, 'portfolio.pdf')
    await download.saveAs(file)
    const text = execFileSync('pdftotext', ['-raw', file, '-']).toString()
    expect(text.indexOf('Skyline Racer')).toBeGreaterThanOrEqual(0)
    expect(text.indexOf('Skyline Racer')).toBeLessThan(text.indexOf('Ember Tactics'))

    await page.locator('[data-testid="portfolio-preview-link"]').click()
    await page.locator('[data-testid="portfolio-preview"]').waitFor()
    expect(await page.locator('[data-testid="portfolio-preview-title"]').textContent()).toBe('Ada Lovelace - Gameplay Engineer')
    const featured = page.locator('[data-testid="portfolio-preview-featured"]')
    const others = page.locator('[data-testid="portfolio-preview-others"]')
    expect(await featured.locator('h3').allTextContents()).toEqual(['Skyline Racer'])
    expect(await others.locator('h2').textContent()).toContain('More Projects')
    expect(await others.locator('h3').allTextContents()).toEqual(['Ember Tactics'])
    const previewPicture = await decodedImage(page, '[data-testid="portfolio-preview-others"] img')
    expect(previewPicture.src.startsWith('blob:')).toBe(true)

    const links = await page.locator('[data-testid="portfolio-preview"] a[href]').evaluateAll(anchors => anchors.map(anchor => ({
      href: anchor.getAttribute('href'), rel: anchor.getAttribute('rel'), target: anchor.getAttribute('target'),
    })))
    expect(links).toEqual([
      { href: 'mailto:ada@example.org', rel: 'noopener noreferrer', target: null },
      { href: 'https://ada.example.org/', rel: 'noopener noreferrer', target: '_blank' },
      { href: 'https://skyline.example.org/play', rel: 'noopener noreferrer', target: '_blank' },
    ])
    // Every project picture comes from a blob: URL, never straight from an address.
    const imageSources = await page.locator('[data-testid="portfolio-preview"] img').evaluateAll(images => images.map(image => (image as HTMLImageElement).src))
    expect(imageSources.every(src => src.startsWith('blob:'))).toBe(true)

    // A search result's address opens the project's dialog.
    const skyline = (await api<{ projects: Array<{ id: string, title: string }> }>('GET', '/api/portfolio')).projects[0]!
    await page.goto(`/portfolio?id=${skyline.id}`)
    const dialog = page.locator('[data-testid="portfolio-project-dialog"]')
    await dialog.waitFor()
    expect(await dialog.locator('h2').textContent()).toContain('Edit Project')
    expect(await dialog.locator('[data-testid="portfolio-project-title-input"]').inputValue()).toBe('Skyline Racer')
    expect(await dialog.locator('[data-testid="portfolio-project-featured"]').isChecked()).toBe(true)
    expect(errors).toEqual([])
  })
})
