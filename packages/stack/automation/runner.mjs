// The stack's browser-automation runner. The stack starts it once per run with the job as the first line of
// standard input (which then stays open: its end means the stack is gone) and reads NDJSON messages from standard
// output (lib/protocol.mjs). `--probe` checks instead whether runs can work on this machine and prints one JSON
// object.
import module from 'node:module'

// Before the heavy imports: later starts reuse the compiled code (NODE_COMPILE_CACHE names the folder when set).
module.enableCompileCache?.()

const { createRequire } = await import('node:module')
const { readFileSync } = await import('node:fs')
const { dirname, join } = await import('node:path')
const { fileURLToPath } = await import('node:url')
const { readJob, createWriter } = await import('./lib/protocol.mjs')
const { launchBrowser, isExecutable, blockHeavyResources } = await import('./lib/browser.mjs')

const scriptsDir = dirname(fileURLToPath(import.meta.url))

// Each kind's script: `export default async function (context)` returning {success, error?, data?}.
const KIND_SCRIPTS = {
  'scrape-portal': './scrape/portal.mjs',
  'scrape-studios': './scrape/studios.mjs',
}

function firstLine(error) {
  return String(error?.message ?? error).split('\n')[0].slice(0, 500)
}

// The portal ids the rule table covers; null when there is no table to read.
async function portalRuleIds() {
  try {
    const rules = await import('./portals/rules.mjs')
    const table = rules.default ?? rules.rules ?? rules.PORTAL_RULES
    if (Array.isArray(table)) return table.map((rule) => rule?.id).filter((id) => typeof id === 'string')
    if (table && typeof table === 'object') return Object.keys(table)
    return null
  } catch {
    return null
  }
}

async function probe(browserPath) {
  const report = {
    node: { ok: true, path: process.execPath, version: process.versions.node },
    playwrightCore: { ok: false, path: scriptsDir },
    browser: { ok: false, path: browserPath },
  }
  try {
    const require = createRequire(join(scriptsDir, 'package.json'))
    const manifest = require.resolve('playwright-core/package.json')
    report.playwrightCore = {
      ok: true,
      path: dirname(manifest),
      version: JSON.parse(readFileSync(manifest, 'utf8')).version,
    }
  } catch (error) {
    report.playwrightCore.code = 'playwright_missing'
    report.playwrightCore.message = firstLine(error)
    return report
  }
  report.portalRules = await portalRuleIds()
  if (!browserPath || !isExecutable(browserPath)) {
    report.browser.code = 'browser_missing'
    return report
  }
  let browser
  try {
    browser = await launchBrowser({ executablePath: browserPath, headless: true, timeout: 10_000 })
    const page = await browser.newPage()
    await page.close()
    report.browser = { ok: true, path: browserPath, version: browser.version() }
  } catch (error) {
    report.browser.code = 'browser_launch_failed'
    report.browser.message = firstLine(error)
  } finally {
    await browser?.close().catch(() => {})
  }
  return report
}

// The no-op job: a browser with one page, then the result. `holdMs` keeps the page open that long (tests and the
// cold-start benchmark watch a live run with it).
async function noop(context) {
  const browser = await context.launchBrowser()
  const page = await browser.newPage()
  await context.send('browser_ready')
  const hold = Math.min(Math.max(Number(context.input.holdMs) || 0, 0), 120_000)
  if (hold > 0) {
    await context.send('progress', { action: 'hold', message: `Holding the page for ${hold} ms` })
    await new Promise((resolve) => {
      const timer = setTimeout(resolve, hold)
      context.signal.addEventListener('abort', () => {
        clearTimeout(timer)
        resolve()
      })
    })
  }
  await page.close()
  return { success: true, data: { pages: 1 } }
}

async function runJob() {
  const stop = new AbortController()
  let writer = createWriter()
  const browsers = new Set()
  const shutDown = async (code) => {
    stop.abort()
    await Promise.allSettled([...browsers].map((browser) => browser.close()))
    process.exit(code)
  }
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) process.on(signal, () => shutDown(143))

  const job = await readJob(process.stdin, { onEnd: () => shutDown(141) })
  writer = createWriter({ limits: job.limits })
  const context = {
    job,
    input: job.input && typeof job.input === 'object' ? job.input : {},
    runDir: job.runDir,
    deadline: Number(job.deadline) || Date.now() + 90_000,
    signal: stop.signal,
    send: (type, members) => writer.send(type, members),
    launchBrowser: async (options = {}) => {
      const browser = await launchBrowser({
        executablePath: job.browser?.executablePath,
        headless: job.browser?.headless !== false,
        ...options,
      })
      browsers.add(browser)
      return browser
    },
    blockHeavyResources,
  }

  let outcome
  try {
    if (job.kind === 'noop') outcome = await noop(context)
    else if (KIND_SCRIPTS[job.kind]) outcome = await (await import(KIND_SCRIPTS[job.kind])).default(context)
    else outcome = { success: false, error: `Unknown job kind: ${String(job.kind).slice(0, 100)}` }
  } catch (error) {
    outcome = { success: false, error: firstLine(error) }
  }
  await Promise.allSettled([...browsers].map((browser) => browser.close()))
  await writer.result(outcome ?? { success: false, error: 'The job ended without an outcome' })
  process.exit(0)
}

const args = process.argv.slice(2)
if (args[0] === '--probe') {
  const browserArg = args.find((arg) => arg.startsWith('--browser='))
  const report = await probe(browserArg ? browserArg.slice('--browser='.length) : '')
  process.stdout.write(JSON.stringify(report) + '\n', () => process.exit(0))
} else {
  runJob().catch((error) => {
    process.stderr.write(`runner: ${firstLine(error)}\n`)
    process.exit(1)
  })
}
