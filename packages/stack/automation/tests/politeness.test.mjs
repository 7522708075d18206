import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import { parseRobots, PolitenessGate, retryAfterMs, robotsAllows } from '../lib/politeness.mjs'

describe('robots.txt', () => {
  const robots = parseRobots(`
    # comments and other agents are ignored
    User-agent: OtherBot
    Disallow: /

    User-agent: *
    Disallow: /private/
    Disallow: /*.pdf$
    Allow: /private/open/
    Crawl-delay: 2
  `)
  const cases = [
    ['/jobs', true],
    ['/private/list', false],
    ['/private/open/list', true],
    ['/files/a.pdf', false],
    ['/files/a.pdf?x=1', true],
  ]
  for (const [path, allowed] of cases) {
    test(`${path} is ${allowed ? 'allowed' : 'disallowed'}`, () => {
      assert.equal(robotsAllows(robots, `https://h.example.org${path}`), allowed)
    })
  }

  test('our own group wins over *, Crawl-delay is read and capped at 10 s', () => {
    assert.equal(robots.crawlDelayMs, 2000)
    const own = parseRobots('User-agent: *\nDisallow: /\n\nUser-agent: TullyForge\nDisallow: /admin\nCrawl-delay: 600')
    assert.equal(robotsAllows(own, 'https://h.example.org/jobs'), true)
    assert.equal(own.crawlDelayMs, 10_000)
    assert.equal(robotsAllows(parseRobots(''), 'https://h.example.org/anything'), true)
  })
})

describe('the politeness gate', () => {
  const gate = () => new PolitenessGate({ delayMs: 0, label: 'Board', deadline: Date.now() + 60_000, fetchText: async () => '' })

  test('429 and 503 back off once, then stop the host; 403 stops it at once', () => {
    const g = gate()
    assert.deepEqual(g.judge('https://a.example.org/1', 429, '2'), { action: 'retry', waitMs: 2000 })
    assert.equal(g.judge('https://a.example.org/2', 503, null).action, 'stop')
    assert.match(g.stoppedMessage('https://a.example.org/3'), /Board kept refusing requests \(HTTP 503\)/)
    assert.equal(g.judge('https://b.example.org/', 200).action, 'ok')
    assert.deepEqual(g.judge('https://c.example.org/', 403), { action: 'stop', message: 'Board refused automated access (HTTP 403).' })
    assert.equal(g.stoppedMessage('https://b.example.org/x'), '')
  })

  test('Retry-After as seconds, as a date, or missing; never beyond a minute', () => {
    const now = Date.parse('2026-12-01T00:00:00Z')
    assert.equal(retryAfterMs('3', now), 3000)
    assert.equal(retryAfterMs('Tue, 01 Dec 2026 00:00:10 GMT', now), 10_000)
    assert.equal(retryAfterMs('86400', now), 60_000)
    assert.equal(retryAfterMs(undefined, now), 5000)
    assert.equal(retryAfterMs('soon', now), 5000)
  })

  test('a Crawl-delay larger than the rule delay spaces the requests to that host', async () => {
    const g = new PolitenessGate({ delayMs: 0, label: 'Board', deadline: Date.now() + 60_000, fetchText: async () => 'User-agent: *\nCrawl-delay: 0.3' })
    await g.robots('https://a.example.org/')
    const stamps = []
    for (let i = 0; i < 3; i++) {
      await g.waitTurn('https://a.example.org/page')
      stamps.push(Date.now())
    }
    await g.waitTurn('https://other.example.org/')  // another host has its own clock
    for (let i = 1; i < stamps.length; i++) assert.ok(stamps[i] - stamps[i - 1] >= 295, `gap ${stamps[i] - stamps[i - 1]} ms`)
  })
})
