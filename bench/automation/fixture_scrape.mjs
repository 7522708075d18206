// Fixture scrape: a fixture portal of 100 listings (5 list pages of 20, 100 detail pages) scraped through the whole
// path — the HTTP trigger, the runner with the browser, the ingest — until GET /api/jobs returns the 100 jobs.
// Beside it the same 105 pages fetched over plain HTTP with the same per-host delay (the politeness floor).
// Loopback only. Env: STACK_BIN (the built tully-stack), BENCH_DELAY_MS (the per-host delay, default 50).
import { spawn } from 'node:child_process'
import { mkdtemp, rm } from 'node:fs/promises'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

import { startFixtureSites } from '../../packages/stack/automation/tests/fixtures/sites/server.mjs'

const delayMs = Number(process.env.BENCH_DELAY_MS ?? 50)
const listings = 100
const pages = listings / 20 + listings

async function freePort() {
  const server = createServer()
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address()
  await new Promise((resolve) => server.close(resolve))
  return port
}

async function startStack(dataDir) {
  const port = await freePort()
  const child = spawn(process.env.STACK_BIN, [], {
    env: {
      ...process.env, PORT: String(port), TULLY_DATA_DIR: dataDir, TULLY_DISABLE_AUTH: '1', TULLY_LOG_REQUESTS: '0',
      TULLY_SCRAPE_HOST_DELAY_MS: String(delayMs),
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  })
  let log = ''
  await new Promise((resolve, reject) => {
    child.stderr.on('data', (chunk) => {
      log += chunk
      if (log.includes('listening on port')) resolve()
    })
    child.on('exit', (code) => reject(new Error(`the stack exited (${code}): ${log.slice(-500)}`)))
  })
  return { child, base: `http://127.0.0.1:${port}` }
}

async function call(base, method, path, body) {
  const response = await fetch(base + path, {
    method, headers: body ? { 'content-type': 'application/json' } : {}, body: body ? JSON.stringify(body) : undefined,
    signal: AbortSignal.timeout(300_000),
  })
  const json = await response.json()
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${JSON.stringify(json)}`)
  return json
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

const sites = await startFixtureSites()
const dataDir = await mkdtemp(join(tmpdir(), 'tully-bench-scrape-'))
const { child, base } = await startStack(dataDir)
try {
  const settings = await call(base, 'GET', '/api/settings')
  const providers = settings.automationSettings.jobProviders
  providers.gamingBoardResultLimit = 100
  providers.gamingPortals = providers.gamingPortals.map((portal) =>
    portal.id === 'hitmarker' ? { ...portal, enabled: true, fallbackUrl: sites.url(`/bench/${listings}/hitmarker/jobs`) } : portal)
  await call(base, 'PUT', '/api/settings', { automationSettings: { defaultTimeout: 120, jobProviders: providers } })

  const started = performance.now()
  const run = await call(base, 'POST', '/api/automation/scrape', { target: 'jobs_hitmarker' })
  const jobs = (await call(base, 'GET', '/api/jobs?limit=500')).filter((job) => job.source === 'hitmarker')
  const scrapeMs = performance.now() - started

  // The floor: the same pages, one after another, with the same delay between two requests.
  const floorStarted = performance.now()
  const urls = [...Array.from({ length: listings / 20 }, (_, i) => sites.url(`/bench/${listings}/hitmarker/jobs?p=${i + 1}`)),
    ...Array.from({ length: listings }, (_, i) => sites.url(`/bench/${listings}/hitmarker/job/${i + 1}`))]
  for (const [index, url] of urls.entries()) {
    if (index > 0) await sleep(delayMs)
    await (await fetch(url)).text()
  }
  const floorMs = performance.now() - floorStarted

  const out = run.output ?? {}
  console.log(`per-host delay: ${delayMs} ms (TULLY_SCRAPE_HOST_DELAY_MS; the rule table's default is 1000 ms)`)
  console.log(`run: status ${run.status}, scraped ${out.scraped}, upserted ${out.upserted}, pages ${out.pages}, executionMs ${run.executionMs}`)
  console.log(`fixture scrape, trigger → ${jobs.length} jobs listed: ${(scrapeMs / 1000).toFixed(2)} s (target ≤ 20 s)`)
  console.log(`politeness floor, ${pages} pages over plain HTTP with the same delay: ${(floorMs / 1000).toFixed(2)} s`)
  console.log(`ratio scrape / floor: ${(scrapeMs / floorMs).toFixed(2)}`)
  console.log(`with the default 1000 ms delay: about ${((scrapeMs + (pages - 1) * (1000 - delayMs)) / 1000).toFixed(1)} s`)
  if (jobs.length !== listings) process.exitCode = 1
} finally {
  child.kill('SIGKILL')
  await sites.close()
  await rm(dataDir, { recursive: true, force: true })
}
