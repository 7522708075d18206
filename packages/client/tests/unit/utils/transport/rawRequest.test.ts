// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { authHeaders, downloadFile, fileNameFromDisposition, normalizeMethod, requestJson } from '~/utils/transport/rawRequest'
import { sendJson, startServer, type TestServer } from '../../support/httpServer'

describe('fileNameFromDisposition', () => {
  it.each([
    [`attachment; filename*=UTF-8''report.pdf; filename="x.pdf"`, 'report.pdf'],
    [`attachment; filename="x.pdf"; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf`, 'r%C3%A9sum%C3%A9.pdf'],
    ['attachment; filename="my resume.docx"', 'my resume.docx'],
    ['attachment; filename= plain.pdf ; size=3', 'plain.pdf'],
    ['inline', 'resume-1.pdf'],
    [null, 'resume-1.pdf'],
  ])('%s', (header, expected) => {
    expect(fileNameFromDisposition(header, 'resume-1.pdf')).toBe(expected)
  })
})

describe('small helpers', () => {
  it.each([
    [' get ', 'GET'], ['Patch', 'PATCH'], ['HEAD', 'HEAD'], ['OPTIONS', undefined], ['', undefined], [3, undefined],
  ])('normalizeMethod(%j)', (input, expected) => {
    expect(normalizeMethod(input)).toBe(expected)
  })

  it('adds the bearer header under the caller headers, and none without a key', () => {
    expect(authHeaders(() => 'tully_k', { Accept: 'x' }).get('authorization')).toBe('Bearer tully_k')
    expect(authHeaders(() => 'tully_k', { Authorization: 'Bearer other' }).get('authorization')).toBe('Bearer other')
    expect(authHeaders(() => null).has('authorization')).toBe(false)
  })
})

describe('against a server', () => {
  let server: TestServer
  beforeAll(async () => {
    server = await startServer()
    server.on('POST', '/api/resumes/r1/export', (_req, res) => {
      res.writeHead(200, { 'content-type': 'application/pdf', 'content-disposition': `attachment; filename*=UTF-8''report.pdf; filename="x.pdf"` })
      res.end('%PDF-1.7')
    })
    server.on('GET', '/api/resumes/r2/export', (_req, res) => sendJson(res, 404, { error: 'not_found', message: 'No such resume' }))
    server.on('GET', '/api/docs/api/json', (_req, res) => sendJson(res, 200, { routes: 3 }))
  })
  afterAll(() => server.close())

  const context = () => ({ apiBase: `${server.origin}/api`, pageUrl: 'tullyforge://localhost/resume' })

  it('downloads from the API base with the key, JSON body and the header file name', async () => {
    const saved: Array<[string, Blob]> = []
    const name = await downloadFile(context(), () => 'tully_key', {
      path: '/api/resumes/r1/export', method: 'post', body: { format: 'pdf' }, fallbackFileName: 'resume-r1.pdf',
    }, { fetch, save: (blob, fileName) => saved.push([fileName, blob]) })
    expect(name).toBe('report.pdf')
    const request = server.requests.at(-1)!
    expect(request.headers.authorization).toBe('Bearer tully_key')
    expect(request.headers['content-type']).toBe('application/json')
    expect(JSON.parse(request.body.toString())).toEqual({ format: 'pdf' })
    expect(saved.map(([fileName]) => fileName)).toEqual(['report.pdf'])
    expect(await saved[0]![1].text()).toBe('%PDF-1.7')
  })

  it('fails with the status text when the download is refused', async () => {
    await expect(downloadFile(context(), () => null, { path: '/api/resumes/r2/export', fallbackFileName: 'x.pdf' }, { fetch, save: () => {} }))
      .rejects.toThrow('Request failed with status 404')
  })

  it('requestJson returns the decoded body and fails outside 200–299', async () => {
    expect(await requestJson(context(), () => null, '/api/docs/api/json')).toEqual({ routes: 3 })
    await expect(requestJson(context(), () => null, '/api/resumes/r2/export')).rejects.toMatchObject({ status: 404 })
  })
})
