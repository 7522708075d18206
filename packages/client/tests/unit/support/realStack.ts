// Starts the real stack binary from the build folder on a free loopback port with a fresh data folder.
import { spawn, type ChildProcess } from 'node:child_process'
import { existsSync, mkdtempSync, rmSync } from 'node:fs'
import { createServer, connect, type AddressInfo } from 'node:net'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const repoRoot = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../../../..')
export const stackBinary = process.env.TULLY_STACK_BIN ?? join(process.env.TULLY_BUILD_DIR ?? join(repoRoot, 'build'), 'packages/stack/tully-stack')
export const hasStackBinary = existsSync(stackBinary)

export interface RunningStack {
  origin: string
  setupToken: string
  stop: () => void
}

function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const probe = createServer()
    probe.once('error', fail)
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address() as AddressInfo
      probe.close(() => done(port))
    })
  })
}

const accepts = (port: number) => new Promise<boolean>((done) => {
  const socket = connect({ host: '127.0.0.1', port })
  socket.once('connect', () => { socket.destroy(); done(true) })
  socket.once('error', () => done(false))
})

// `extraEnv` adds to the environment, e.g. the AI providers' base URLs pointing at the fakes.
export async function startStack(extraEnv: NodeJS.ProcessEnv = {}): Promise<RunningStack> {
  const port = await freePort()
  const dataDir = mkdtempSync(join(tmpdir(), 'tully-client-contract-'))
  const setupToken = 'client-contract-token'
  const env: NodeJS.ProcessEnv = { ...process.env, HOST: '127.0.0.1', PORT: String(port), TULLY_DATA_DIR: dataDir, TULLY_AUTH_SETUP_TOKEN: setupToken, ...extraEnv }
  delete env.TULLY_DISABLE_AUTH // these tests are about the key
  const child: ChildProcess = spawn(stackBinary, [], { env, stdio: 'ignore' })
  const stop = () => {
    child.kill('SIGKILL')
    rmSync(dataDir, { recursive: true, force: true })
  }
  // The stack must accept connections soon after start; give a loaded machine plenty of room.
  for (let attempt = 0; attempt < 600 && child.exitCode === null; attempt++) {
    if (await accepts(port)) return { origin: `http://127.0.0.1:${port}`, setupToken, stop }
    await new Promise(r => setTimeout(r, 100))
  }
  stop()
  throw new Error(`the stack at ${stackBinary} did not start listening on port ${port}`)
}
