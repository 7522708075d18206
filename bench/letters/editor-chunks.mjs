// The script a letter's page loads, from the client build served beside the stack: what arrives before the block
// editor is asked for (the page's initial script) and the editor's lazy chunks (the ones holding Tiptap's
// ProseMirror code), with their sizes as served and gzip-compressed.
//   node editor-chunks.mjs <client origin> <letter id>
import { gzipSync } from 'node:zlib'
import { chromium } from 'playwright-core'

const [origin, id] = process.argv.slice(2)
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] })
try {
  const page = await browser.newPage()
  const scripts = []
  page.on('response', async (response) => {
    if (response.request().resourceType() !== 'script') return
    const body = await response.body().catch(() => Buffer.alloc(0))
    scripts.push({ url: new URL(response.url()).pathname, bytes: body.length, gzip: gzipSync(body).length,
      editor: /prosemirror|tiptap/i.test(body.toString('latin1')) })
  })
  await page.goto(`${origin}/cover-letter/${id}`)
  await page.waitForSelector('.ProseMirror', { timeout: 30_000 })
  await page.waitForLoadState('networkidle')
  const sum = (list, key) => list.reduce((total, s) => total + s[key], 0)
  const kb = (n) => `${(n / 1024).toFixed(1)} KB`
  const editor = scripts.filter((s) => s.editor), initial = scripts.filter((s) => !s.editor)
  console.log(`detail page initial script: ${kb(sum(initial, 'bytes'))} (${kb(sum(initial, 'gzip'))} gzip) in ${initial.length} files, Tiptap ${initial.some((s) => s.editor) ? 'present' : 'absent'}`)
  console.log(`lazy editor chunk(s): ${kb(sum(editor, 'bytes'))} (${kb(sum(editor, 'gzip'))} gzip): ${editor.map((s) => `${s.url} ${kb(s.bytes)}`).join(', ')}`)
}
finally {
  await browser.close()
}
