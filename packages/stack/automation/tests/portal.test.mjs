// The portal scraper against the fixture sites with the real browser: every portal shape of the rule table, then
// the faults a board can throw at it.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'

import { portalIds } from '../portals/rules.mjs'
import { scrapePortal } from '../scrape/portal.mjs'
import { startFixtureSites } from './fixtures/sites/server.mjs'
import { closedPort, launchBrowser, portalInput, runScript } from './harness.mjs'

let sites
let browser
before(async () => {
  sites = await startFixtureSites()
  browser = await launchBrowser()
})
after(async () => {
  await browser?.close()
  await sites?.close()
})

const scrape = (path, extra = {}, options) => {
  const portal = path.split('/').at(-2)
  return runScript(scrapePortal, browser, portalInput(portal, sites.url(path), extra), options)
}

describe('every portal shape', () => {
  for (const portal of portalIds) {
    test(portal, async () => {
      const run = await scrape(`/sites/${portal}/jobs`)
      const postings = run.of('listing').map((m) => m.posting)
      assert.equal(postings.length, 12, 'all three list pages are read')
      assert.ok(run.of('listing').every((m) => m.key === portal))
      assert.deepEqual(run.of('list_done'), [{ type: 'list_done', key: portal, complete: true, pages: run.of('list_done')[0].pages }])
      assert.ok(run.of('list_done')[0].pages >= 2)
      assert.deepEqual(run.of('error'), [])
      // Gaps stay gaps (the stack fills its unknown labels); the untitled listing is sent for the stack to count.
      assert.equal(postings[1].company, undefined)
      assert.equal(postings[2].location, undefined)
      assert.equal(postings[3].title, undefined)
      assert.equal(postings[0].title, 'Gameplay Programmer 1')
      assert.equal(postings[0].company, 'Ember Forge Studios Ltd.')
      assert.match(postings[0].descriptionHtml, /posting 1\./, 'the description comes from the list or the detail page')
      assert.ok(postings.every((p) => p.url.startsWith(`${sites.origin}/sites/${portal}/job/`)))
      assert.deepEqual(run.result, { success: true, data: { listed: 12, pages: run.of('list_done')[0].pages } })
    })
  }
})

describe('portal faults', () => {
  const cases = [
    { name: 'a page that never answers', path: '/hang/hitmarker/jobs', error: /did not load within 2 s/, pageTimeoutMs: 2000 },
    { name: 'a loaded page without listings', path: '/empty/grackle/jobs', error: /^No job listings found on http:\/\/127\.0\.0\.1:\d+\/empty\/grackle\/jobs: the page layout may have changed\.$/, screenshots: 2 },
    { name: 'HTTP 403', path: '/status/403/hitmarker/jobs', error: /^hitmarker refused automated access \(HTTP 403\)\.$/ },
    { name: 'HTTP 429 after the back-off', path: '/status/429/hitmarker/jobs', error: /HTTP 429/, requests: 2 },
    { name: 'HTTP 503 after the back-off', path: '/status/503/hitmarker/jobs', error: /HTTP 503/, requests: 2 },
    { name: 'a bot check', path: '/bot/pocketgamer/jobs', error: /^pocketgamer refused automated access \(HTTP 403\)\.$/ },
    { name: 'a redirect to another host', path: '/redirect/hitmarker/jobs', error: /led to another site \(localhost:\d+\)/ },
    { name: 'an unreachable board', url: async () => `http://127.0.0.1:${await closedPort()}/jobs`, portal: 'hitmarker', error: /^Could not reach hitmarker: ERR_CONNECTION_REFUSED\.$/ },
  ]
  for (const c of cases) {
    test(c.name, async () => {
      const before = sites.requests.length
      const extra = { screenshots: Boolean(c.screenshots), overrides: { hostDelayMs: 0, pageTimeoutMs: c.pageTimeoutMs ?? 10_000 } }
      const run = c.url
        ? await runScript(scrapePortal, browser, portalInput(c.portal, await c.url(), extra))
        : await scrape(c.path, extra)
      const errors = run.of('error')
      assert.equal(errors.length, 1, JSON.stringify(errors))
      assert.match(errors[0].message, c.error)
      assert.equal(run.result.success, false)
      assert.equal(run.result.error, errors[0].message)
      assert.equal(run.of('listing').length, 0)
      assert.equal(run.of('list_done')[0].complete, false, 'a failed scrape never reads as a whole list')
      if (c.requests) {
        const hits = sites.requests.slice(before).filter((r) => r.path === c.path)
        assert.equal(hits.length, c.requests, 'one back-off, then the host is left alone')
      }
      if (c.screenshots) {
        assert.equal(run.of('screenshot').length, c.screenshots, 'the first list page and the failed one')
        assert.deepEqual(run.screenshotFiles.sort(), ['001.png', '002.png'])
      }
    })
  }

  test('one 429 is waited out and the scrape goes on', async () => {
    const run = await scrape('/flaky429/grackle/jobs')
    assert.equal(run.of('listing').length, 12)
    assert.equal(run.of('list_done')[0].complete, true)
  })

  test('a path disallowed by robots.txt is skipped, never fetched', async () => {
    const before = sites.requests.length
    const run = await scrape('/private/hitmarker/jobs')
    assert.deepEqual(run.of('step').map((s) => s.status), ['skipped'])
    assert.match(run.of('step')[0].message, /^Disallowed by the site's robots\.txt/)
    assert.equal(run.of('listing').length, 0)
    assert.equal(run.of('list_done')[0].complete, false)
    assert.ok(sites.requests.slice(before).every((r) => !r.path.startsWith('/private/')))
  })

  test('a hostile page: capped plain text, no off-site request, no download, and the run finishes', async () => {
    const before = sites.requests.length
    // A multi-megabyte page takes the browser a while to parse on a busy machine.
    const run = await scrape('/hostile/hitmarker/jobs', { overrides: { hostDelayMs: 0, pageTimeoutMs: 15_000 } })
    const postings = run.of('listing').map((m) => m.posting)
    assert.equal(run.result.success, true)
    assert.equal(postings.length, 4)
    assert.ok(postings[0].title.length <= 300 && postings[0].title.startsWith('Enormous title'))
    assert.equal(postings[1].title, '<script>window.__pwned = 1</script><img src=x onerror="window.__pwned = 2">Sound Designer')
    assert.equal(postings[1].company, 'Quiet Harbor Games')
    assert.ok(!postings[2].descriptionHtml, 'the off-site posting is not opened')
    assert.equal(postings[3].url, undefined, 'a javascript: link is dropped')
    const seen = sites.requests.slice(before)
    assert.ok(seen.every((r) => r.host === new URL(sites.origin).host), 'nothing reached another host')
    assert.deepEqual(run.runDirFiles, [], 'the download was refused, nothing was saved')
    assert.ok(run.messages.every((m) => JSON.stringify(m).length < 256 * 1024))
  })

  test('an endless scroll stops at the result limit and is not a whole list', async () => {
    const run = await scrape('/endless/remotegamejobs/jobs', { resultLimit: 25 })
    assert.equal(run.of('listing').length, 25)
    assert.equal(run.of('list_done')[0].complete, false)
  })

  test('the result limit leaves the list incomplete; a limit that ends with the list does not', async () => {
    const cut = await scrape('/sites/hitmarker/jobs', { resultLimit: 7 })
    assert.equal(cut.of('listing').length, 7)
    assert.equal(cut.of('list_done')[0].complete, false)
    const exact = await scrape('/sized/20/gamesjobsdirect/jobs', { resultLimit: 20 })
    assert.equal(exact.of('listing').length, 20)
    assert.equal(exact.of('list_done')[0].complete, true)
  })

  test('requests to one host keep the rule delay apart', async () => {
    const before = sites.requests.length
    await scrape('/sized/3/grackle/jobs', { overrides: { hostDelayMs: 250, pageTimeoutMs: 10_000 } })
    const stamps = sites.requests.slice(before).map((r) => r.at)
    assert.ok(stamps.length >= 4)
    for (let i = 1; i < stamps.length; i++) assert.ok(stamps[i] - stamps[i - 1] >= 240, `gap ${stamps[i] - stamps[i - 1]} ms`)
  })
})
