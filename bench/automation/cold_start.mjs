// Runner cold start: spawns the automation runner with a no-op job RUNS times (default 20) and measures from the
// spawn to its `browser_ready` message, which it sends only once the browser has a page open. Prints one JSON
// object with the samples and their median.
import { spawn } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { createInterface } from 'node:readline'

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..')
const scripts = join(root, 'packages', 'stack', 'automation')
const browser = process.env.TULLY_CHROMIUM_PATH || '/usr/lib/chromium/chromium'
const runs = Number(process.env.RUNS) || 20
const work = mkdtempSync(join(tmpdir(), 'tully-cold-start-'))

function once(index) {
  return new Promise((resolve, reject) => {
    const runDir = join(work, `run-${index}`)
    const started = process.hrtime.bigint()
    // The environment the stack gives a run: PATH, a fresh HOME, the marker, the shared compile cache.
    const child = spawn(process.execPath, [join(scripts, 'runner.mjs')], {
      cwd: scripts,
      env: { PATH: process.env.PATH, HOME: runDir, TULLY_RUN_ID: `bench-${index}`, NODE_COMPILE_CACHE: join(work, 'cache') },
      stdio: ['pipe', 'pipe', 'inherit'],
    })
    let readyMs = null
    createInterface({ input: child.stdout }).on('line', (line) => {
      const message = JSON.parse(line)
      if (message.type === 'browser_ready' && readyMs === null) readyMs = Number(process.hrtime.bigint() - started) / 1e6
    })
    child.on('exit', (code) => (readyMs === null ? reject(new Error(`run ${index} exited ${code} before browser_ready`)) : resolve(readyMs)))
    child.stdin.write(
      JSON.stringify({
        kind: 'noop',
        runId: `bench-${index}`,
        runDir,
        deadline: Date.now() + 60_000,
        browser: { executablePath: browser, headless: true },
        input: {},
      }) + '\n',
    )
  })
}

const samples = []
try {
  for (let i = 0; i < runs; i++) samples.push(await once(i))
} finally {
  rmSync(work, { recursive: true, force: true })
}
const sorted = [...samples].sort((a, b) => a - b)
const median = sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2
console.log(JSON.stringify({ runs, medianMs: +median.toFixed(1), minMs: +sorted[0].toFixed(1), maxMs: +sorted.at(-1).toFixed(1), samplesMs: samples.map((s) => +s.toFixed(1)) }))
