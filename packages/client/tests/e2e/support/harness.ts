// Starts what an end-to-end run needs: the real stack on 127.0.0.1:3000 with a fresh data folder, the generated
// client on 127.0.0.1:3001, and Debian's chromium driven by playwright-core.
import { spawn, type ChildProcess } from 'node:child_process'
import { existsSync, mkdtempSync, rmSync } from 'node:fs'
import type { Server } from 'node:http'
import { connect } from 'node:net'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { startStaticServer } from './staticServer'

const here = fileURLToPath(new URL('.', import.meta.url))
const repoRoot = resolve(here, '../../../../..')

export const STACK_PORT = 3000
export const CLIENT_PORT = 3001
export const STACK_ORIGIN = `http://127.0.0.1:${STACK_PORT}`
export const CLIENT_ORIGIN = `http://127.0.0.1:${CLIENT_PORT}`
export const SETUP_TOKEN = 'e2e-setup-token-7f3c9a'
/** Where the client keeps the access key (the web view's storage). */
export const ACCESS_KEY_STORAGE_KEY = 'tully_api_key'

const stackBinary = () => process.env.TULLY_STACK_BIN ?? join(repoRoot, 'build/packages/stack/tully-stack')
const clientBuild = () => process.env.TULLY_CLIENT_BUILD ?? join(repoRoot, 'packages/client/.output/public')

export const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
]

function portAnswers(port: number): Promise<boolean> {
  return new Promise((done) => {
    const socket = connect({ host: '127.0.0.1', port })
    socket.once('connect', () => { socket.destroy(); done(true) })
    socket.once('error', () => done(false))
  })
}

async function requireFreePorts(ports: number[]): Promise<void> {
  for (const port of ports) {
    if (await portAnswers(port)) {
      throw new Error(`127.0.0.1:${port} is already in use. Stop whatever listens there (end-to-end runs share it: `
        + 'wrap them in "flock /tmp/tully-port3000.lock") and run again.')
    }
  }
}

async function waitForPort(port: number, child: ChildProcess, timeoutMs: number): Promise<void> {
  const deadline = Date.now() + timeoutMs
  while (Date.now() < deadline) {
    if (child.exitCode !== null || child.signalCode !== null) {
      throw new Error(`The stack exited before listening (code ${child.exitCode ?? child.signalCode})`)
    }
    if (await portAnswers(port)) return
    await new Promise(done => setTimeout(done, 100))
  }
  throw new Error(`The stack did not listen on ${port} within ${timeoutMs} ms`)
}

export interface Environment {
  browser: Browser
  dataDir: string
  /** A fresh browser context (own cookies and storage), optionally already holding an access key. */
  newContext: (accessKey?: string) => Promise<BrowserContext>
  mintAccessKey: () => Promise<string>
  close: () => Promise<void>
}

export async function startEnvironment(): Promise<Environment> {
  const binary = stackBinary()
  if (!existsSync(binary)) throw new Error(`Stack binary not found at ${binary}; build it with scripts/build first`)
  await requireFreePorts([STACK_PORT, CLIENT_PORT])

  const dataDir = mkdtempSync(join(tmpdir(), 'tully-e2e-'))
  const stack = spawn(binary, [], {
    env: {
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      HOME: dataDir,
      HOST: '127.0.0.1',
      PORT: String(STACK_PORT),
      TULLY_DATA_DIR: dataDir,
      TULLY_AUTH_SETUP_TOKEN: SETUP_TOKEN,
    },
    stdio: ['ignore', 'inherit', 'inherit'],
  })
  let web: Server | undefined
  let browser: Browser | undefined
  const close = async () => {
    await browser?.close().catch(() => undefined)
    await new Promise<void>(done => (web ? web.close(() => done()) : done()))
    if (stack.exitCode === null && stack.signalCode === null) {
      const exited = new Promise(done => stack.once('exit', done))
      stack.kill('SIGKILL')
      await exited
    }
    rmSync(dataDir, { recursive: true, force: true })
  }
  try {
    await waitForPort(STACK_PORT, stack, 30_000)
    web = await startStaticServer(clientBuild(), CLIENT_PORT)
    browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS })
  }
  catch (error) {
    await close()
    throw error
  }
  const launched = browser

  return {
    browser: launched,
    dataDir,
    async newContext(accessKey) {
      const context = await launched.newContext({ baseURL: CLIENT_ORIGIN, viewport: { width: 1440, height: 900 } })
      if (accessKey) {
        await context.addInitScript(([name, key]) => {
          if (!window.localStorage.getItem(name)) window.localStorage.setItem(name, key)
        }, [ACCESS_KEY_STORAGE_KEY, accessKey])
      }
      return context
    },
    async mintAccessKey() {
      const response = await fetch(`${STACK_ORIGIN}/api/auth/init`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', 'origin': CLIENT_ORIGIN },
        body: JSON.stringify({ setupToken: SETUP_TOKEN }),
      })
      const body = await response.json() as { apiKey?: unknown }
      if (!response.ok || typeof body.apiKey !== 'string') {
        throw new Error(`POST /api/auth/init answered ${response.status}: ${JSON.stringify(body)}`)
      }
      return body.apiKey
    },
    close,
  }
}

/**
 * Uncaught exceptions of the page. Console messages are left out: the browser logs every refused request there,
 * and which endpoints a page calls is the page's business, not the shell's.
 */
export function collectPageErrors(page: Page): string[] {
  const errors: string[] = []
  page.on('pageerror', error => errors.push(error.message))
  return errors
}

export interface StackExchange {
  method: string
  path: string
  /** The answer's status; 0 while none has come (or the request failed). */
  status: number
}

/** Every request the page sends to the stack, in order, with the status it was answered with. */
export function recordStackRequests(page: Page): StackExchange[] {
  const exchanges: StackExchange[] = []
  const byRequest = new Map<unknown, StackExchange>()
  page.on('request', (request) => {
    if (!request.url().startsWith(`${STACK_ORIGIN}/`)) return
    const exchange = { method: request.method(), path: new URL(request.url()).pathname, status: 0 }
    byRequest.set(request, exchange)
    exchanges.push(exchange)
  })
  page.on('response', (response) => {
    const exchange = byRequest.get(response.request())
    if (exchange) exchange.status = response.status()
  })
  return exchanges
}
