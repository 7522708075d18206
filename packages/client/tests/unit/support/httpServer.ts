// A real HTTP server on a free loopback port that records what it received and answers from a route table.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http'
import type { AddressInfo } from 'node:net'

export interface RecordedRequest {
  method: string
  url: string
  headers: IncomingMessage['headers']
  body: Buffer
}

export type Handler = (request: RecordedRequest, response: ServerResponse) => void

export interface TestServer {
  origin: string
  requests: RecordedRequest[]
  on: (method: string, path: string, handler: Handler) => void
  close: () => Promise<void>
}

export function sendJson(response: ServerResponse, status: number, body: unknown): void {
  sendText(response, status, JSON.stringify(body), 'application/json')
}

export function sendText(response: ServerResponse, status: number, body: string, type = 'text/plain'): void {
  // Like the stack, always with a length: a chunked text answer would be read as a stream.
  response.writeHead(status, { 'content-type': type, 'content-length': Buffer.byteLength(body) })
  response.end(body)
}

export async function startServer(): Promise<TestServer> {
  const routes = new Map<string, Handler>()
  const requests: RecordedRequest[] = []
  const server = createServer((req, res) => {
    const chunks: Buffer[] = []
    req.on('data', chunk => chunks.push(chunk))
    req.on('end', () => {
      const recorded = { method: req.method ?? '', url: req.url ?? '', headers: req.headers, body: Buffer.concat(chunks) }
      requests.push(recorded)
      const path = recorded.url.split('?')[0]
      const handler = routes.get(`${recorded.method} ${path}`)
      if (handler) handler(recorded, res)
      else sendJson(res, 404, { error: 'not_found', message: `No route for ${path}` })
    })
  })
  await new Promise<void>(resolve => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address() as AddressInfo
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    on: (method, path, handler) => routes.set(`${method} ${path}`, handler),
    close: () => new Promise(resolve => {
      server.closeAllConnections()
      server.close(() => resolve())
    }),
  }
}
