// The careers-page scraper against the fixture studio sites with the real browser.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'

import { atsHostMatcher, findCareersLink, postingLinks, scrapeStudios } from '../scrape/studios.mjs'
import { startFixtureSites } from './fixtures/sites/server.mjs'
import { fastOverrides, launchBrowser, runScript } from './harness.mjs'

describe('careers links', () => {
  const isAts = atsHostMatcher(['boards.ats.example.org', '{token}.hire.example.net', 42])
  const page = 'https://studio.example.org/'
  const cases = [
    ['a Careers link on the site', [{ href: '/about', text: 'About' }, { href: '/careers', text: 'Careers' }], 'https://studio.example.org/careers'],
    ['a Jobs path without the word', [{ href: '/en/jobs', text: 'Work here' }], 'https://studio.example.org/en/jobs'],
    ['an applicant-tracking host', [{ href: 'https://boards.ats.example.org/studio', text: 'Join us' }], 'https://boards.ats.example.org/studio'],
    ['a templated applicant-tracking host', [{ href: 'https://studio.hire.example.net/', text: 'Careers' }], 'https://studio.hire.example.net/'],
    ['another site', [{ href: 'https://elsewhere.example.com/careers', text: 'Careers' }], ''],
    ['a script link', [{ href: 'javascript:go()', text: 'Careers' }], ''],
  ]
  for (const [name, links, expected] of cases) {
    test(name, () => assert.equal(findCareersLink(links, page, isAts), expected))
  }

  test('posting links stay on the careers host and read like titles', () => {
    const found = postingLinks([
      { href: '/jobs/42-level-designer', text: ' Level\n Designer ' },
      { href: '/jobs/42-level-designer', text: 'Level Designer' },
      { href: '/about', text: 'About us' },
      { href: 'https://other.example.org/jobs/1', text: 'Elsewhere' },
      { href: '/jobs/7', text: 'x'.repeat(400) },
    ], 'https://studio.example.org/careers')
    assert.deepEqual(found, [{ title: 'Level Designer', url: 'https://studio.example.org/jobs/42-level-designer' }])
  })
})

describe('studio careers pages', () => {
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

  test('JSON-LD, posting links, a careers link on the website, and a studio without a careers page', async () => {
    const run = await runScript(scrapeStudios, browser, {
      studios: [
        { id: 'ember', name: 'Ember Forge', website: sites.url('/studio/ember/') },
        { id: 'harbor', name: 'Harbor Works', careersUrl: sites.url('/studio/harbor/careers'), website: '' },
        { id: 'quiet', name: 'Quiet Harbor', website: sites.url('/studio/quiet/') },
      ],
      atsHosts: [],
      screenshots: false,
      overrides: fastOverrides,
    })
    const byStudio = (id) => run.of('listing').filter((m) => m.key === id).map((m) => m.posting)
    assert.deepEqual(byStudio('ember').map((p) => [p.title, p.company, p.location, p.workplaceType]), [
      ['Senior Gameplay Engineer', 'Ember Forge', 'Remote', 'remote'],
      ['Lead Technical Artist', 'Ember Forge', 'Leeds, UK', undefined],
    ])
    assert.deepEqual(byStudio('harbor').map((p) => [p.title, p.url]), [
      ['Level Designer', sites.url('/studio/harbor/jobs/level-designer')],
      ['UI Programmer', sites.url('/studio/harbor/jobs/ui-programmer')],
    ])
    assert.deepEqual(byStudio('quiet'), [])
    assert.deepEqual(run.of('studio_visited').map((m) => m.studioId), ['ember', 'harbor', 'quiet'])
    assert.deepEqual(run.of('list_done').map((m) => [m.key, m.complete]), [['ember', true], ['harbor', true]])
    assert.match(run.of('step').find((s) => s.status === 'skipped').message, /^No careers page found on /)
    assert.deepEqual(run.of('error'), [])
    assert.equal(run.result.success, true)
  })

  test('an unreachable careers page is an error and leaves its list open', async () => {
    const run = await runScript(scrapeStudios, browser, {
      studios: [{ id: 'gone', name: 'Gone Studio', careersUrl: sites.url('/hang/hitmarker/jobs') }],
      overrides: { hostDelayMs: 0, pageTimeoutMs: 2000 },
    })
    assert.equal(run.of('error').length, 1)
    assert.deepEqual(run.of('list_done'), [{ type: 'list_done', key: 'gone', complete: false, pages: 0 }])
    assert.equal(run.result.success, false)
  })
})
