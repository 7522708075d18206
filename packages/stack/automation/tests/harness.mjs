// Runs a scrape script in-process against the fixture sites with Debian's chromium, collecting the messages it
// would send to the stack.
import { createServer } from 'node:net'
import { mkdtemp, readdir, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

import { chromium } from 'playwright-core'

export const chromiumPath = process.env.TULLY_CHROMIUM_PATH || '/usr/bin/chromium'

export function launchBrowser() {
  return chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--no-first-run', '--disable-extensions'] })
}

// Fast timings for the tests: the defaults (1 s per request, 15 s per hung page) would make each case slow. The page
// time-out still leaves room for a busy machine.
export const fastOverrides = { hostDelayMs: 0, pageTimeoutMs: 10_000 }

export async function runScript(script, browser, input, { deadlineMs = 240_000 } = {}) {
  const runDir = await mkdtemp(join(tmpdir(), 'tully-scrape-'))
  const messages = []
  const emit = (message) => {
    JSON.stringify(message)  // every message must be serialisable as one line
    messages.push(message)
  }
  try {
    const result = await script({ kind: 'test', runId: 'test', runDir, deadline: Date.now() + deadlineMs, input }, { browser, emit, signal: new AbortController().signal })
    const screenshotFiles = await readdir(join(runDir, 'screenshots')).catch(() => [])
    const runDirFiles = await readdir(runDir, { recursive: true })
    return { result, messages, screenshotFiles, runDirFiles, of: (type) => messages.filter((m) => m.type === type) }
  } finally {
    await rm(runDir, { recursive: true, force: true })
  }
}

// A loopback port nothing listens on.
export async function closedPort() {
  const server = createServer()
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address()
  await new Promise((resolve) => server.close(resolve))
  return port
}

export function portalInput(id, fallbackUrl, extra = {}) {
  return { portal: { id, name: id, source: id, fallbackUrl }, resultLimit: 50, screenshots: false, overrides: fastOverrides, ...extra }
}
