// The scrape kinds through the real runner process: the job on standard input, NDJSON on standard output.
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { after, before, test } from 'node:test'
import { fileURLToPath } from 'node:url'

import { startFixtureSites } from './fixtures/sites/server.mjs'
import { chromiumPath, fastOverrides } from './harness.mjs'

const runner = join(dirname(fileURLToPath(import.meta.url)), '..', 'runner.mjs')

let sites
before(async () => { sites = await startFixtureSites() })
after(async () => { await sites?.close() })

async function runJob(kind, input) {
  const runDir = await mkdtemp(join(tmpdir(), 'tully-runner-'))
  const child = spawn(process.execPath, [runner], { stdio: ['pipe', 'pipe', 'pipe'] })
  let out = ''
  child.stdout.on('data', (chunk) => { out += chunk })
  child.stderr.resume()
  child.stdin.write(JSON.stringify({
    kind, runId: 'r1', runDir, deadline: Date.now() + 240_000,  // room for a busy machine
    browser: { executablePath: chromiumPath, headless: true }, limits: {}, input,
  }) + '\n')  // stdin stays open, as the stack keeps it
  const code = await new Promise((resolve) => child.on('exit', resolve))
  child.stdin.destroy()
  await rm(runDir, { recursive: true, force: true })
  return { code, messages: out.trim().split('\n').map((line) => JSON.parse(line)) }
}

test('a portal scrape streams browser_ready, listings, the list end and one result last', async () => {
  const { code, messages } = await runJob('scrape-portal', {
    portal: { id: 'grackle', name: 'GrackleHQ', source: 'grackle', fallbackUrl: sites.url('/sites/grackle/jobs') },
    resultLimit: 50, screenshots: false, overrides: fastOverrides,
  })
  assert.equal(code, 0)
  const types = messages.map((m) => m.type)
  assert.equal(types.indexOf('browser_ready'), types.findIndex((t) => t !== 'progress'))
  assert.equal(types.filter((t) => t === 'listing').length, 12, JSON.stringify(messages).slice(0, 2000))
  assert.deepEqual(messages.find((m) => m.type === 'list_done'), { type: 'list_done', key: 'grackle', complete: true, pages: 4 })
  assert.deepEqual(messages.at(-1), { type: 'result', success: true, data: { listed: 12, pages: 4 } })
})

test('a studio scrape through the runner', async () => {
  const { code, messages } = await runJob('scrape-studios', {
    studios: [{ id: 'ember', name: 'Ember Forge', website: sites.url('/studio/ember/') }], atsHosts: [], screenshots: false,
    overrides: fastOverrides,
  })
  assert.equal(code, 0)
  assert.equal(messages.filter((m) => m.type === 'listing' && m.key === 'ember').length, 2)
  assert.deepEqual(messages.filter((m) => m.type === 'studio_visited'), [{ type: 'studio_visited', studioId: 'ember' }])
  assert.equal(messages.at(-1).type, 'result')
})
