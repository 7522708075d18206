// Layout in every locale at the two desktop widths: nothing scrolls sideways, nothing sticks out of its card, and
// the quick-action button leaves the end of the page readable.
import type { BrowserContext, Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { CLIENT_ORIGIN, startEnvironment, type Environment } from './support/harness'

const LOCALES = ['en-US', 'es-ES', 'fr-FR', 'ja-JP'] as const
const WIDTHS = [1024, 1440] as const
/** The pages a user meets first; /setup is walked through its three steps. */
const PAGES = ['/', '/gamification', '/jobs', '/setup'] as const

let env: Environment
let context: BrowserContext

beforeAll(async () => {
  env = await startEnvironment()
  context = await env.newContext(await env.mintAccessKey())
})
afterAll(async () => {
  await env?.close()
})

/** Children of cards that reach past the card's inner (padding) edge, outside any scrolling or clipping box. */
function overflowingCards(): string[] {
  const problems: string[] = []
  const cards = document.querySelectorAll<HTMLElement>('main .rounded-box, main .card, #main-content.rounded-box')
  for (const card of cards) {
    const box = card.getBoundingClientRect()
    if (box.width === 0) continue
    const style = getComputedStyle(card)
    const left = box.left + Number.parseFloat(style.borderLeftWidth) + Number.parseFloat(style.paddingLeft) - 1
    const right = box.right - Number.parseFloat(style.borderRightWidth) - Number.parseFloat(style.paddingRight) + 1
    for (const child of card.querySelectorAll<HTMLElement>('*')) {
      const rect = child.getBoundingClientRect()
      if (rect.width <= 1 || rect.height <= 1 || child.closest('[aria-hidden="true"]')) continue
      let clipped = false
      for (let node = child.parentElement; node && node !== card; node = node.parentElement) {
        if (getComputedStyle(node).overflowX !== 'visible') clipped = true
      }
      if (clipped || getComputedStyle(child).position === 'absolute') continue
      if (rect.right > right || rect.left < left) {
        const name = child.id || child.getAttribute('data-testid') || child.className.toString().slice(0, 40)
        problems.push(`${child.tagName.toLowerCase()}(${name}) by ${Math.round(Math.max(rect.right - right, left - rect.left))}px`)
      }
    }
  }
  return problems
}

async function sideways(page: Page): Promise<number> {
  return page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth)
}

async function open(locale: string, width: number, path: string): Promise<Page> {
  await context.addCookies([{ name: 'tully-locale', value: locale, url: CLIENT_ORIGIN }])
  const page = await context.newPage()
  await page.setViewportSize({ width, height: 640 })
  await page.goto(path)
  await page.locator(path === '/setup' ? '[data-testid="setup-step-profile"]' : 'nav[aria-label]').first().waitFor()
  await page.waitForLoadState('networkidle')
  await page.waitForFunction(code => document.documentElement.lang === code, locale)
  return page
}

describe.each(LOCALES)('in %s', (locale) => {
  it.each(WIDTHS.flatMap(width => PAGES.map(path => [width, path] as const)))('at %i px %s neither scrolls sideways nor overflows a card', async (width, path) => {
    const page = await open(locale, width, path)
    const findings: Record<string, unknown> = {}
    const check = async (where: string) => {
      const extra = await sideways(page)
      const cards = await page.evaluate(overflowingCards)
      if (extra > 0 || cards.length > 0) findings[where] = { sideways: extra, cards }
    }
    if (path === '/setup') {
      for (const step of ['profile', 'ai', 'done']) {
        await page.getByTestId(`setup-step-${step}`).waitFor()
        if (step === 'ai') await page.locator('[data-testid="setup-cloud"] summary').click()
        await check(`step ${step}`)
        if (step !== 'done') await page.getByTestId('setup-next').click()
      }
    }
    else {
      await check(path)
    }
    expect(findings).toEqual({})
    await page.close()
  })
})

describe('the quick-action button', () => {
  it.each(WIDTHS)('covers no text at the end of the gamification hub at %i px', async (width) => {
    const page = await open('en-US', width, '/gamification')
    await page.getByTestId('gamification-achievements').waitFor()
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight))
    await page.waitForFunction(() => Math.ceil(window.scrollY + window.innerHeight) >= document.documentElement.scrollHeight - 1)
    const covered = await page.evaluate(() => {
      const fab = document.querySelector('[data-testid="quick-fab"]')!.getBoundingClientRect()
      const texts = [...document.querySelectorAll<HTMLElement>('#main-content *')].filter(element =>
        [...element.childNodes].some(node => node.nodeType === Node.TEXT_NODE && node.textContent!.trim() !== ''))
      return texts.filter((element) => {
        const rect = element.getBoundingClientRect()
        return rect.width > 1 && rect.left < fab.right && rect.right > fab.left && rect.top < fab.bottom && rect.bottom > fab.top
      }).map(element => element.textContent!.trim().slice(0, 40))
    })
    expect(covered).toEqual([])
    await page.close()
  })
})
