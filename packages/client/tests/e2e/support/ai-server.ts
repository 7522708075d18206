// A tiny OpenAI-compatible model server on a free loopback port: enough for the stack's provider test, which lists
// the models at `GET /v1/models`. Everything else answers 404 like a real server would.
import { createServer, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'

export interface AiTestServer {
  /** The base a client configures, e.g. http://127.0.0.1:41234/v1 */
  endpoint: string
  /** Paths requested so far, in order. */
  requests: string[]
  close: () => Promise<void>
}

export async function startAiTestServer(models: string[] = ['llama3.2', 'mistral']): Promise<AiTestServer> {
  const requests: string[] = []
  const server: Server = createServer((request, response) => {
    requests.push(`${request.method} ${request.url}`)
    const path = (request.url ?? '').split('?')[0]
    if (request.method === 'GET' && path === '/v1/models') {
      const body = JSON.stringify({ object: 'list', data: models.map(id => ({ id, object: 'model', created: 1735689600, owned_by: 'library' })) })
      response.writeHead(200, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) })
      response.end(body)
      return
    }
    const body = JSON.stringify({ error: { message: `No route for ${path}`, type: 'invalid_request_error' } })
    response.writeHead(404, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) })
    response.end(body)
  })
  await new Promise<void>(resolve => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address() as AddressInfo
  return {
    endpoint: `http://127.0.0.1:${port}/v1`,
    requests,
    close: () => new Promise(resolve => {
      server.closeAllConnections()
      server.close(() => resolve())
    }),
  }
}
