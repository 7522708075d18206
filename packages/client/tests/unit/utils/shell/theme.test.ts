import { describe, expect, it, vi } from 'vitest'
import type { ThemeName } from '~/utils/shell/theme'
import { createThemeToggle, initThemeWith, normalizeTheme } from '~/utils/shell/theme'

describe('normalizeTheme', () => {
  it.each([
    ['business', 'business'],
    [' business ', 'business'],
    ['tully-dark', 'business'],
    ['tully-light', 'corporate'],
    ['corporate', 'corporate'],
    ['Business', 'corporate'],
    ['', 'corporate'],
    [undefined, 'corporate'],
    [42, 'corporate'],
  ])('%j → %s', (input, expected) => {
    expect(normalizeTheme(input)).toBe(expected)
  })
})

/** A theme holder that records every set with its persist flag, like the service does with the cookie. */
function themeHolder(initial: ThemeName) {
  const state = { theme: initial, cookie: undefined as string | undefined, sets: [] as Array<[ThemeName, boolean]> }
  const setTheme = (theme: ThemeName, options: { persist?: boolean } = {}) => {
    const persist = options.persist ?? true
    state.theme = theme
    if (persist) state.cookie = theme
    state.sets.push([theme, persist])
  }
  return { state, setTheme, current: () => state.theme }
}

function deferred<T>() {
  let resolve!: (value: T) => void
  let reject!: (reason: unknown) => void
  const promise = new Promise<T>((res, rej) => { resolve = res; reject = rej })
  return { promise, resolve, reject }
}

describe('theme toggle with saving', () => {
  it('switches at once without the cookie, then writes the cookie when the save succeeds', async () => {
    const holder = themeHolder('corporate')
    const save = deferred<boolean>()
    const toggle = createThemeToggle({ ...holder, save: () => save.promise })
    const done = toggle()
    expect(holder.state.theme).toBe('business')
    expect(holder.state.cookie).toBeUndefined()
    save.resolve(true)
    await done
    expect(holder.state.sets).toEqual([['business', false], ['business', true]])
  })

  it.each([
    ['rejects', (d: ReturnType<typeof deferred<boolean>>) => d.reject(new Error('offline'))],
    ['reports false', (d: ReturnType<typeof deferred<boolean>>) => d.resolve(false)],
  ])('restores the previous theme without the cookie when the save %s', async (_name, settle) => {
    const holder = themeHolder('business')
    const save = deferred<boolean>()
    const done = createThemeToggle({ ...holder, save: () => save.promise })()
    settle(save)
    await done
    expect(holder.state.theme).toBe('business')
    expect(holder.state.cookie).toBeUndefined()
  })

  it('applies only the latest toggle: first save fails late, second succeeds', async () => {
    const holder = themeHolder('corporate')
    const saves = [deferred<boolean>(), deferred<boolean>()]
    const save = vi.fn((_theme: ThemeName) => saves[save.mock.calls.length - 1]!.promise)
    const toggle = createThemeToggle({ ...holder, save })
    const first = toggle()
    const second = toggle()
    expect(save.mock.calls.map(call => call[0])).toEqual(['business', 'corporate'])
    saves[1]!.resolve(true)
    await second
    saves[0]!.reject(new Error('late failure'))
    await first
    expect(holder.state.theme).toBe('corporate')
    expect(holder.state.cookie).toBe('corporate')
  })

  it('ignores a late success of an older toggle', async () => {
    const holder = themeHolder('corporate')
    const saves = [deferred<boolean>(), deferred<boolean>()]
    let call = 0
    const toggle = createThemeToggle({ ...holder, save: () => saves[call++]!.promise })
    const first = toggle()
    const second = toggle()
    saves[1]!.reject(new Error('no'))
    await second
    saves[0]!.resolve(true)
    await first
    expect(holder.state.theme).toBe('business')
    expect(holder.state.cookie).toBeUndefined()
  })
})

describe('initTheme', () => {
  const run = (preferred: unknown, cookie: string | null, prefersDark: boolean) => {
    const holder = themeHolder('corporate')
    initThemeWith({ readCookie: () => cookie, prefersDark: () => prefersDark, setTheme: holder.setTheme }, preferred)
    return holder.state.sets
  }

  it.each([
    ['a preferred theme is set and written', 'business', 'corporate', false, [['business', true]]],
    ['a preferred legacy name is normalised and written', 'tully-dark', null, false, [['business', true]]],
    ['a clean cookie is applied without rewriting', undefined, 'business', false, [['business', false]]],
    ['a legacy cookie is rewritten', undefined, 'tully-dark', false, [['business', true]]],
    ['an unknown cookie becomes light and is rewritten', undefined, 'neon', true, [['corporate', true]]],
    ['no cookie and a dark system gives dark, unwritten', undefined, null, true, [['business', false]]],
    ['no cookie and a light system keeps light', undefined, null, false, [['corporate', false]]],
  ])('%s', (_name, preferred, cookie, prefersDark, expected) => {
    expect(run(preferred, cookie, prefersDark)).toEqual(expected)
  })
})
