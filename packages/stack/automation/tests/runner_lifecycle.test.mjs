// The runner leaves with its browser when the stack is gone: at the end of its standard input, or on SIGTERM (the
// parent-death signal the stack arms for it). Real chromium; the marker in /proc tells which processes are the run's.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { createInterface } from 'node:readline'
import { once } from 'node:events'

const scripts = join(dirname(fileURLToPath(import.meta.url)), '..')
const browser = process.env.TULLY_CHROMIUM_PATH || '/usr/lib/chromium/chromium'

function markedProcesses(marker) {
  const found = []
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      if (readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0').includes(`TULLY_RUN_ID=${marker}`)) found.push(Number(entry))
    } catch {}
  }
  return found
}

async function startHeldRun(marker) {
  const home = mkdtempSync(join(tmpdir(), 'tully-lifecycle-'))
  const child = spawn(process.execPath, [join(scripts, 'runner.mjs')], {
    cwd: scripts,
    env: { PATH: process.env.PATH, HOME: home, TULLY_RUN_ID: marker },
    stdio: ['pipe', 'pipe', 'inherit'],
  })
  const lines = createInterface({ input: child.stdout })
  const ready = new Promise((resolve, reject) => {
    lines.on('line', (line) => JSON.parse(line).type === 'browser_ready' && resolve())
    child.on('exit', () => reject(new Error('the runner left before its browser was ready')))
  })
  child.stdin.write(
    JSON.stringify({ kind: 'noop', runId: marker, runDir: home, deadline: Date.now() + 60_000,
      browser: { executablePath: browser, headless: true }, input: { holdMs: 60_000 } }) + '\n',
  )
  await ready
  return { child, home }
}

for (const [name, stop] of [
  ['the end of standard input', (child) => child.stdin.end()],
  ['SIGTERM', (child) => child.kill('SIGTERM')],
]) {
  test(`the runner closes its browser and exits at ${name}`, { timeout: 60_000 }, async () => {
    const marker = `lifecycle-${process.pid}-${name.length}`
    const { child, home } = await startHeldRun(marker)
    try {
      assert.ok(markedProcesses(marker).length > 1, 'the browser runs under the marker')
      stop(child)
      await once(child, 'exit')
      // The browser's helpers may take a moment after the runner: wait until they are gone (the test's time-out
      // bounds it).
      while (markedProcesses(marker).length > 0) await new Promise((resolve) => setTimeout(resolve, 100))
    } finally {
      child.kill('SIGKILL')
      rmSync(home, { recursive: true, force: true })
    }
  })
}
