// The stack's fake job boards (packages/stack/tests/fakes/job_boards_fake.mjs, fed with the recorded fixtures of
// packages/stack/tests/fixtures/job-boards) as a real process on a free loopback port: one set of boards and
// fixtures for the stack's tests, the desktop window tests and these.
import { spawn } from 'node:child_process'
import { resolve } from 'node:path'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'

const script = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../../../stack/tests/fakes/job_boards_fake.mjs')

export interface FakeJobBoards {
  /** Serves as both greenhouseApiBaseUrl and leverApiBaseUrl. */
  baseUrl: string
  /** What the boards were asked, oldest first. */
  requests: () => Promise<Array<{ method: string, path: string, query: Record<string, string> }>>
  stop: () => Promise<void>
}

export async function startFakeJobBoards(): Promise<FakeJobBoards> {
  const child = spawn(process.execPath, [script], { stdio: ['ignore', 'pipe', 'inherit'] })
  const exited = new Promise<void>(done => child.once('exit', () => done()))
  const baseUrl = await new Promise<string>((done, fail) => {
    createInterface({ input: child.stdout! }).once('line', done)
    child.once('exit', code => fail(new Error(`the fake job boards exited (${code})`)))
  })
  return {
    baseUrl,
    requests: async () => (await fetch(`${baseUrl}/_control/requests`)).json(),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM')
      await exited
    },
  }
}

export interface BoardChoice {
  greenhouse?: Array<{ board: string, company: string }>
  lever?: Array<{ slug: string, company: string }>
}

/** The body of `PUT /api/settings` that points the stack's job providers at the fake, as a user fills them in. */
export function jobProviderSettings(baseUrl: string, choice: BoardChoice) {
  return {
    automationSettings: {
      jobProviders: {
        greenhouseApiBaseUrl: baseUrl,
        leverApiBaseUrl: baseUrl,
        greenhouseBoards: (choice.greenhouse ?? []).map(board => ({ ...board, enabled: true })),
        leverCompanies: (choice.lever ?? []).map(company => ({ ...company, enabled: true })),
      },
    },
  }
}
