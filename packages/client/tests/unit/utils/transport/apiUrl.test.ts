import { describe, expect, it } from 'vitest'
import { apiOrigin, joinApiUrl, resolveBase, sameOriginForm } from '~/utils/transport/apiUrl'
import { automationScreenshotPath, coverLetterExportPath, resumeExportPath } from '~/utils/transport/apiPaths'

const page = 'tullyforge://localhost/jobs?x=1'
const devPage = 'http://127.0.0.1:3001/resume'

describe('resolveBase', () => {
  it.each([
    ['http://127.0.0.1:3000', page, 'http://127.0.0.1:3000'],
    ['HTTPS://Example.test/', page, 'HTTPS://Example.test'],
    ['/', devPage, 'http://127.0.0.1:3001'],
    [undefined, devPage, 'http://127.0.0.1:3001'],
    ['/backend/', devPage, 'http://127.0.0.1:3001/backend'],
  ])('%s on %s', (base, pageUrl, expected) => {
    expect(resolveBase(base, pageUrl)).toBe(expected)
  })
})

describe('apiOrigin', () => {
  it.each([
    ['http://127.0.0.1:3000', 'http://127.0.0.1:3000'],
    ['http://127.0.0.1:3000/api', 'http://127.0.0.1:3000'],
    ['http://127.0.0.1:3000/api/', 'http://127.0.0.1:3000'],
    ['http://127.0.0.1:3000/proxy/api', 'http://127.0.0.1:3000/proxy'],
    ['/', 'http://127.0.0.1:3001'],
  ])('%s', (base, expected) => {
    expect(apiOrigin(base, devPage)).toBe(expected)
  })

  it('keeps a custom-scheme page origin usable', () => {
    expect(apiOrigin('/', page)).toBe('tullyforge://localhost')
  })
})

describe('joinApiUrl', () => {
  it.each([
    ['http://127.0.0.1:3000', '/api/jobs', 'http://127.0.0.1:3000/api/jobs'],
    ['http://127.0.0.1:3000', 'api/jobs', 'http://127.0.0.1:3000/api/jobs'],
    ['http://127.0.0.1:3000/api', '/api/jobs', 'http://127.0.0.1:3000/api/jobs'],
    ['http://127.0.0.1:3000/v2/api/', '/api/jobs', 'http://127.0.0.1:3000/v2/api/jobs'],
    ['http://127.0.0.1:3000/api', '/health', 'http://127.0.0.1:3000/api/health'],
  ])('%s + %s', (base, path, expected) => {
    expect(joinApiUrl(base, path, devPage)).toBe(expected)
  })
})

describe('sameOriginForm', () => {
  it.each([
    ['http://127.0.0.1:3000/api/resumes/1/export?format=pdf', '/api/resumes/1/export?format=pdf'],
    ['http://127.0.0.1:3000/api', '/api'],
    ['http://127.0.0.1:3000/apix', 'http://127.0.0.1:3000/apix'],
    ['not a url', 'not a url'],
  ])('%s', (url, expected) => {
    expect(sameOriginForm(url)).toBe(expected)
  })
})

describe('path builders', () => {
  it('trim and percent-encode their identifiers; screenshot files stay as given', () => {
    expect(resumeExportPath(' r 1 ')).toBe('/api/resumes/r%201/export')
    expect(coverLetterExportPath('a/b')).toBe('/api/cover-letters/a%2Fb/export')
    expect(automationScreenshotPath(' run-1 ', 'step 1.png')).toBe('/api/automation/screenshots/run-1/step 1.png')
    expect(automationScreenshotPath('run-1', 'shots/step%201.png')).toBe('/api/automation/screenshots/run-1/shots/step%201.png')
  })

  it.each([
    ['../../settings', '/api/automation/screenshots/r/settings'],
    ['%2e%2E/%2E/x.png', '/api/automation/screenshots/r/x.png'],
    ['a.png?download=1#top', '/api/automation/screenshots/r/a.png%3Fdownload=1%23top'],
  ])('keeps the screenshot file %j inside its run folder', (file, expected) => {
    expect(automationScreenshotPath('r', file)).toBe(expected)
    expect(new URL(expected, 'http://127.0.0.1:3000').pathname.startsWith('/api/automation/screenshots/r/')).toBe(true)
  })
})
