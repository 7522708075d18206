// @vitest-environment node
// State slots are named in one place: a slot written as a bare string elsewhere could drift from its owner's name
// (two slots where one was meant) without any test noticing.
import { readdirSync, readFileSync } from 'node:fs'
import { join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import { LOADER_KEYS, STATE_SLOTS } from '~/utils/stateSlots'

const appDir = fileURLToPath(new URL('../../../app', import.meta.url))

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name)
    if (entry.isDirectory()) return sourceFiles(path)
    return /\.(ts|vue)$/.test(entry.name) ? [path] : []
  })
}

// `useState('x'`, `useState<T>('x'`, with any quote; the type argument may nest one level of angle brackets.
const RAW_SLOT = /\buseState\s*(?:<(?:[^<>]|<[^<>]*>)*>)?\s*\(\s*['"`]/g

describe('state slot names', () => {
  it('are written only as STATE_SLOTS members in the app source', () => {
    const raw = sourceFiles(appDir).flatMap((file) => {
      const text = readFileSync(file, 'utf8')
      return [...text.matchAll(RAW_SLOT)].map(match => `${relative(appDir, file)}:${text.slice(0, match.index).split('\n').length}`)
    })
    expect(raw).toEqual([])
  })

  it('catches the forms a raw name takes', () => {
    const samples = [
      `useState('ui-toasts', () => [])`,
      `useState<Toast[]>("ui-toasts")`,
      'useState<Record<string, number>>(`slot`)',
      `useState< boolean >( 'app-drawer', () => false)`,
    ]
    expect(samples.filter(sample => [...sample.matchAll(RAW_SLOT)].length === 1)).toEqual(samples)
    expect([...`useState<Toast[]>(STATE_SLOTS.uiToasts, () => [])`.matchAll(RAW_SLOT)]).toEqual([])
  })

  it('are distinct, and no loader key reuses a slot name', () => {
    const slots = Object.values(STATE_SLOTS)
    expect(new Set(slots).size).toBe(slots.length)
    const loaders = Object.values(LOADER_KEYS).filter((key): key is string => typeof key === 'string')
    expect(loaders.filter(key => (slots as readonly string[]).includes(key))).toEqual([])
  })
})
