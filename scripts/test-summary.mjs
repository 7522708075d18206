// Sums the JUnit files of every suite into one line "N passed, N failed" and sets the exit code.
// A suite that exited non-zero without reporting a failed case counts as one failure of its own,
// so a crash before the report was written cannot pass silently.
import { readdirSync, readFileSync, existsSync } from 'node:fs'
import { join } from 'node:path'

const dir = process.argv[2]
let passed = 0
let failed = 0

function countCases(xml) {
  let ok = 0
  let bad = 0
  // Each <testcase …/> or <testcase …>…</testcase>; nested suites do not matter for counting.
  const re = /<testcase\b[^>]*?(\/>|>([\s\S]*?)<\/testcase>)/g
  for (const m of xml.matchAll(re)) {
    const body = m[2] ?? ''
    if (/<(failure|error)\b/.test(body)) bad++
    else if (/<skipped\b/.test(body) || /\bstatus="(notrun|disabled)"/.test(m[0])) continue
    else ok++
  }
  return { ok, bad }
}

for (const file of readdirSync(dir).filter((f) => f.endsWith('.rc')).sort()) {
  const name = file.slice(0, -3)
  const rc = Number(readFileSync(join(dir, file), 'utf8').trim())
  const xmlPath = join(dir, `${name}.xml`)
  const { ok, bad } = existsSync(xmlPath) ? countCases(readFileSync(xmlPath, 'utf8')) : { ok: 0, bad: 0 }
  const extra = rc !== 0 && bad === 0 ? 1 : 0
  console.error(`  ${name}: ${ok} passed, ${bad + extra} failed${extra ? ` (exit code ${rc})` : ''}`)
  passed += ok
  failed += bad + extra
}
console.log(`${passed} passed, ${failed} failed`)
process.exit(failed === 0 && passed > 0 ? 0 : 1)
