// Runs one of the stack's fake AI providers (packages/stack/tests/fakes) as a real process on a free loopback port.
import { spawn } from 'node:child_process'
import { resolve } from 'node:path'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'

const fakesDir = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../../../stack/tests/fakes')

export interface FakeProvider {
  baseUrl: string // what the provider's clients are pointed at, e.g. http://127.0.0.1:4321/v1
  root: string // http://127.0.0.1:4321
  requests: () => Promise<Array<Record<string, any>>>
  force: (scenario: string | null) => Promise<void>
  reset: () => Promise<void>
  stop: () => void
}

export async function startFake(script: 'openai_compatible.mjs' | 'gemini.mjs' | 'anthropic.mjs', args: string[] = []): Promise<FakeProvider> {
  const child = spawn(process.execPath, [resolve(fakesDir, script), ...args], { stdio: ['ignore', 'pipe', 'inherit'] })
  const lines = createInterface({ input: child.stdout! })
  const baseUrl = await new Promise<string>((done, fail) => {
    lines.once('line', done)
    child.once('exit', code => fail(new Error(`the fake ${script} exited (${code})`)))
  })
  const root = new URL(baseUrl).origin
  const control = (path: string, body?: unknown) => fetch(root + path, body === undefined
    ? undefined
    : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
  return {
    baseUrl,
    root,
    requests: async () => (await control('/_control/requests')).json(),
    force: async (scenario) => { await control('/_control/scenario', { scenario }) },
    reset: async () => { await control('/_control/reset', {}) },
    stop: () => { child.kill('SIGTERM') },
  }
}
