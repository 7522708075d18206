// A real WebSocket server on a free loopback port; each test scripts what the server does with a connection.
import type { AddressInfo } from 'node:net'
import { WebSocketServer, type WebSocket } from 'ws'

export interface TestWsServer {
  url: string
  received: unknown[]
  onConnection: (handler: (socket: WebSocket) => void) => void
  close: () => Promise<void>
}

export async function startWsServer(): Promise<TestWsServer> {
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0 })
  await new Promise<void>(resolve => server.once('listening', () => resolve()))
  const received: unknown[] = []
  let handler: (socket: WebSocket) => void = () => {}
  server.on('connection', (socket) => {
    socket.on('message', data => received.push(JSON.parse(data.toString())))
    handler(socket)
  })
  const { port } = server.address() as AddressInfo
  return {
    url: `ws://127.0.0.1:${port}/api/ws/test`,
    received,
    onConnection: (next) => { handler = next },
    close: () => new Promise((resolve) => {
      for (const client of server.clients) client.terminate()
      server.close(() => resolve())
    }),
  }
}

/** Resolves once the server has received `count` frames. */
export async function untilReceived(server: TestWsServer, count: number): Promise<void> {
  while (server.received.length < count) await new Promise(resolve => setTimeout(resolve, 5))
}
