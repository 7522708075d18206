import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import { cleanPosting, fillGaps, findJobPostings, limits, postingFromJsonLd, safeUrl } from '../lib/extract.mjs'

const posting = (title) => ({ '@type': 'JobPosting', title })

describe('JobPosting JSON-LD', () => {
  const shapes = [
    ['one object', [JSON.stringify(posting('A'))], ['A']],
    ['an array', [JSON.stringify([posting('A'), posting('B')])], ['A', 'B']],
    ['an @graph', [JSON.stringify({ '@context': 'https://schema.org', '@graph': [{ '@type': 'WebPage' }, posting('A')] })], ['A']],
    ['an ItemList', [JSON.stringify({ '@type': 'ItemList', itemListElement: [{ '@type': 'ListItem', item: posting('A') }] })], ['A']],
    ['a typed list and a full IRI', [JSON.stringify({ '@type': ['Thing', 'http://schema.org/JobPosting'], title: 'A' })], ['A']],
    ['several blocks, one broken', ['{not json', JSON.stringify(posting('A')), JSON.stringify(posting('B'))], ['A', 'B']],
    ['other types only', [JSON.stringify({ '@type': 'Organization', name: 'X' })], []],
  ]
  for (const [name, blocks, titles] of shapes) {
    test(name, () => assert.deepEqual(findJobPostings(blocks).map((node) => node.title), titles))
  }

  test('a deeply nested or huge document is bounded', () => {
    let deep = posting('deep')
    for (let i = 0; i < 50; i++) deep = { '@graph': [deep] }
    assert.deepEqual(findJobPostings([JSON.stringify(deep)]), [])
    const many = JSON.stringify(Array.from({ length: 2000 }, (_, i) => posting(`T${i}`)))
    assert.equal(findJobPostings([many]).length, 500)
  })

  test('maps the schema.org members to a posting', () => {
    const mapped = postingFromJsonLd({
      '@type': 'JobPosting', name: 'Designer', identifier: { '@type': 'PropertyValue', value: 'id-7' },
      hiringOrganization: { name: 'Ember Forge', sameAs: 'https://ember.example.org', logo: { url: 'https://ember.example.org/l.png' } },
      jobLocation: [{ address: { addressLocality: 'Leeds', addressCountry: { name: 'UK' } } }, { address: 'Oslo' }],
      employmentType: ['FULL_TIME', 'CONTRACTOR'], datePosted: '2026-10-01',
      baseSalary: { currency: 'EUR', value: { minValue: 40000, maxValue: 50000, unitText: 'YEAR' } },
    })
    assert.deepEqual(
      { ...mapped, descriptionHtml: undefined },
      {
        externalId: 'id-7', title: 'Designer', company: 'Ember Forge', location: 'Leeds, UK; Oslo', url: '', descriptionHtml: undefined,
        postedAt: '2026-10-01', workplaceType: '', commitment: 'FULL_TIME, CONTRACTOR', salaryText: 'EUR 40000–50000 per year',
        departments: [], hiringOrganization: { name: 'Ember Forge', website: 'https://ember.example.org', logo: 'https://ember.example.org/l.png' },
      },
    )
    assert.equal(postingFromJsonLd({ title: 'R', jobLocationType: 'TELECOMMUTE' }).location, 'Remote')
  })
})

describe('page content is hostile data', () => {
  test('texts are capped, control characters removed, links http(s) and absolute', () => {
    const cleaned = cleanPosting({
      title: `A\u0000B\u0007 ${'x'.repeat(5000)}`,
      company: `Evil\u202E Corp ${'y'.repeat(500)}`,
      location: ' \n Berlin \t ',
      url: '/jobs/1#apply',
      applyUrl: 'javascript:alert(1)',
      descriptionHtml: `<p>${'z'.repeat(50_000)}</p>`,
      departments: Array.from({ length: 80 }, (_, i) => `d${i}`),
      hiringOrganization: { name: 'Org', website: 'ftp://org.example.org', logo: 'data:image/png;base64,AAA' },
    }, 'https://board.example.org/list')
    assert.ok(cleaned.title.startsWith('A B xx'))
    assert.equal(cleaned.title.length, limits.title)
    assert.ok(cleaned.company.length <= limits.company && !/[\u0000-\u001F\u202E]/.test(cleaned.company))
    assert.equal(cleaned.location, 'Berlin')
    assert.equal(cleaned.url, 'https://board.example.org/jobs/1')
    assert.equal(cleaned.applyUrl, undefined)
    assert.equal(cleaned.descriptionHtml.length, limits.description)
    assert.equal(cleaned.departments.length, limits.list)
    assert.deepEqual(cleaned.hiringOrganization, { name: 'Org' })
  })

  const urls = [
    ['relative', '/a?b=1', 'https://h.example.org/a?b=1'],
    ['protocol-relative', '//other.example.org/x', 'https://other.example.org/x'],
    ['javascript', 'javascript:alert(1)', ''],
    ['data', 'data:text/html,hi', ''],
    ['mailto', 'mailto:a@b.c', ''],
    ['blank', '  ', ''],
    ['not a string', 42, ''],
    ['over-long', `/${'a'.repeat(3000)}`, ''],
  ]
  for (const [name, href, expected] of urls) {
    test(`link: ${name}`, () => assert.equal(safeUrl(href, 'https://h.example.org/list'), expected))
  }

  test('selectors only fill what structured data lacks', () => {
    const merged = fillGaps({ title: 'From JSON-LD', company: '', departments: [] }, { title: 'From markup', company: 'Markup Co', departments: ['Art'] })
    assert.deepEqual(merged, { title: 'From JSON-LD', company: 'Markup Co', departments: ['Art'] })
  })
})
