// The browser peer of the document benchmarks: Debian's chromium launched once through playwright-core, one page
// kept open, page.pdf() timed over and over after a warm-up. The page is either a client page (--url, ready when
// --ready matches) or an HTML file set as the page's content (--html).
//   node chromium-print.mjs --url <address> --ready <selector> [--count 50] [--warmup 5] [--save-html <file>]
//   node chromium-print.mjs --html <file> [--count 200] [--warmup 5]
// Prints one JSON line: {count, p50, p95, p99, bytes} in milliseconds. --save-html writes the rendered page with its
// styles inlined and its scripts removed, for a cold `chromium --print-to-pdf` reference.
import { readFile, writeFile } from 'node:fs/promises'
import { parseArgs } from 'node:util'
import { chromium } from 'playwright-core'

const { values: options } = parseArgs({
  options: {
    url: { type: 'string' }, ready: { type: 'string', default: 'body' }, html: { type: 'string' },
    count: { type: 'string', default: '50' }, warmup: { type: 'string', default: '5' },
    'save-html': { type: 'string' }, format: { type: 'string', default: 'A4' },
  },
})
if (!options.url === !options.html) throw new Error('give either --url or --html')

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)]
const round = (ms) => Math.round(ms * 100) / 100

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-sync'],
})
try {
  const page = await browser.newPage()
  if (options.url) {
    await page.goto(options.url)
    await page.waitForSelector(options.ready, { timeout: 30_000 })
    await page.evaluate(() => document.fonts.ready)
    await page.waitForFunction(() => [...document.images].every((image) => image.complete), null, { timeout: 30_000 })
  }
  else {
    await page.setContent(await readFile(options.html, 'utf8'), { waitUntil: 'load' })
  }
  if (options['save-html']) await writeFile(options['save-html'], await page.evaluate(standaloneHtml))

  const print = () => page.pdf({ format: options.format, printBackground: true })
  for (let i = 0; i < Number(options.warmup); i++) await print()
  const times = []
  let bytes = 0
  for (let i = 0; i < Number(options.count); i++) {
    const started = performance.now()
    bytes = (await print()).length
    times.push(performance.now() - started)
  }
  times.sort((a, b) => a - b)
  console.log(JSON.stringify({
    count: times.length, p50: round(percentile(times, 50)), p95: round(percentile(times, 95)),
    p99: round(percentile(times, 99)), bytes,
  }))
}
finally {
  await browser.close()
}

// Runs in the page: the document as it is drawn now, every readable style rule inlined, no scripts.
function standaloneHtml() {
  const rules = []
  for (const sheet of document.styleSheets) {
    try {
      for (const rule of sheet.cssRules) rules.push(rule.cssText)
    }
    catch {} // a sheet of another origin cannot be read; the client has none
  }
  const copy = document.documentElement.cloneNode(true)
  copy.querySelectorAll('script, link[rel="stylesheet"], link[rel="modulepreload"], style').forEach((node) => node.remove())
  const style = document.createElement('style')
  style.textContent = rules.join('\n')
  copy.querySelector('head').append(style)
  return `<!DOCTYPE html>\n${copy.outerHTML}`
}
