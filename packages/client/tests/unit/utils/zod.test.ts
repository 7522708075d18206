// @vitest-environment node
// The page's content policy has no 'unsafe-eval': a schema that compiles its parser calls the Function
// constructor, which the web view refuses and reports as a policy violation.
import { readdirSync, readFileSync } from 'node:fs'
import { join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterEach, describe, expect, it } from 'vitest'

const appDir = fileURLToPath(new URL('../../../app', import.meta.url))
const realFunction = globalThis.Function

/** Runs `work` with the Function constructor counted; returns how often something constructed a function. */
async function countFunctionConstructions(work: () => Promise<void> | void): Promise<number> {
  let count = 0
  globalThis.Function = new Proxy(realFunction, {
    construct(target, args) {
      count++
      return Reflect.construct(target, args)
    },
  })
  try {
    await work()
  }
  finally {
    globalThis.Function = realFunction
  }
  return count
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name)
    if (entry.isDirectory()) return sourceFiles(path)
    return /\.(ts|vue)$/.test(entry.name) ? [path] : []
  })
}

afterEach(() => {
  globalThis.Function = realFunction
})

const runEvent = {
  protocolVersion: '1.0',
  runId: 'run-00000001',
  sequence: 0,
  timestamp: '2026-01-01T00:00:00.000Z',
  eventType: 'progress',
  action: 'open board',
  status: 'running',
}

describe('zod without eval', () => {
  // Runs first, while zod is still unconfigured in this file's module graph: proves the counter sees compilation.
  it('an unconfigured object schema does compile its parser', async () => {
    const { z } = await import('zod')
    const calls = await countFunctionConstructions(() => {
      z.object({ a: z.string(), b: z.number() }).parse({ a: 'x', b: 1 })
    })
    expect(calls).toBeGreaterThan(0)
  })

  it('schemas built through utils/zod parse without constructing a function', async () => {
    const calls = await countFunctionConstructions(async () => {
      const { readRunEvent } = await import('~/utils/records/runs/runEvents')
      expect(readRunEvent(runEvent)).toMatchObject({ eventType: 'progress', sequence: 0 })
      const { z } = await import('~/utils/zod')
      z.object({ nested: z.object({ a: z.string() }) }).parse({ nested: { a: 'x' } })
    })
    expect(calls).toBe(0)
  })

  it('app code takes zod only from utils/zod (type imports aside)', () => {
    const direct = sourceFiles(appDir)
      .filter(file => relative(appDir, file) !== join('utils', 'zod.ts'))
      .filter(file => /^\s*import\s+(?!type\b)[^;]*from\s+['"]zod(\/[^'"]*)?['"]/m.test(readFileSync(file, 'utf8')))
      .map(file => relative(appDir, file))
    expect(direct).toEqual([])
  })
})
