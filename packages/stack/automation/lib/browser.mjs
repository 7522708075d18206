// Starting Debian's chromium through playwright-core: never a downloaded browser, and flags that keep start-up short.
import { accessSync, constants } from 'node:fs'

// Nothing a run needs: extensions, updates, background traffic, first-run screens, sync.
export const FAST_FLAGS = Object.freeze([
  '--no-first-run',
  '--no-default-browser-check',
  '--disable-extensions',
  '--disable-component-extensions-with-background-pages',
  '--disable-component-update',
  '--disable-background-networking',
  '--disable-sync',
  '--disable-default-apps',
  '--disable-breakpad',
  '--metrics-recording-only',
  '--mute-audio',
])

// Request types a listing page can do without; blocking them saves time and memory.
const HEAVY_RESOURCES = new Set(['media', 'font'])

export function isExecutable(path) {
  try {
    accessSync(path, constants.X_OK)
    return true
  } catch {
    return false
  }
}

export async function loadPlaywright() {
  const { chromium } = await import('playwright-core')
  return chromium
}

export async function launchBrowser({ executablePath, headless = true, timeout = 15_000 } = {}) {
  const chromium = await loadPlaywright()
  return chromium.launch({ executablePath, headless: headless !== false, args: [...FAST_FLAGS], timeout })
}

// For listing pages: media and fonts are refused before they load.
export async function blockHeavyResources(page) {
  await page.route('**/*', (route) =>
    HEAVY_RESOURCES.has(route.request().resourceType()) ? route.abort() : route.continue(),
  )
}
