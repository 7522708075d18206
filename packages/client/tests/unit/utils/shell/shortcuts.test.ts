import { describe, expect, it } from 'vitest'
import type { ShortcutKey } from '~/utils/shell/shortcuts'
import { createShortcutMatcher, GO_TO_TARGETS, isEditableTarget } from '~/utils/shell/shortcuts'

/** Feeds key presses at given times and collects the actions. */
function press(sequence: Array<[number, ShortcutKey]>) {
  let clock = 0
  const matcher = createShortcutMatcher(() => clock)
  return sequence.map(([at, key]) => {
    clock = at
    return matcher.handle(key)
  })
}

describe('open-search chord', () => {
  it.each([
    [{ key: 'k', ctrlKey: true }, 'open-search'],
    [{ key: 'K', metaKey: true }, 'open-search'],
    [{ key: 'p', ctrlKey: true }, 'open-search'],
    [{ key: 'k', ctrlKey: true, inEditable: true }, 'open-search'],
    [{ key: 'k', ctrlKey: true, shiftKey: true }, 'none'],
    [{ key: 'k', ctrlKey: true, altKey: true }, 'none'],
    [{ key: 'k' }, 'none'],
  ])('%j → %s', (key, expected) => {
    expect(press([[0, key]])[0]!.type).toBe(expected)
  })
})

describe('"g" sequences', () => {
  it.each(Object.entries(GO_TO_TARGETS))('g then %s goes to %s', (letter, target) => {
    expect(press([[0, { key: 'g' }], [100, { key: letter }]])[1]).toEqual({ type: 'navigate', to: target })
  })

  it.each([
    ['a pause over 900 ms', [[0, { key: 'g' }], [901, { key: 'j' }]]],
    ['an unknown second key', [[0, { key: 'g' }], [10, { key: 'x' }]]],
    ['typing in a text field', [[0, { key: 'g', inEditable: true }], [10, { key: 'j', inEditable: true }]]],
    ['Alt held', [[0, { key: 'g', altKey: true }], [10, { key: 'j', altKey: true }]]],
    ['Ctrl held on the second key', [[0, { key: 'g' }], [10, { key: 'j', ctrlKey: true }]]],
    ['j alone', [[0, { key: 'j' }]]],
  ] as Array<[string, Array<[number, ShortcutKey]>]>)('does nothing after %s', (_name, sequence) => {
    expect(press(sequence).some(action => action.type === 'navigate')).toBe(false)
  })

  it('accepts the second key at exactly 900 ms and counts the window from the latest g', () => {
    expect(press([[0, { key: 'g' }], [900, { key: 'j' }]])[1]).toEqual({ type: 'navigate', to: '/jobs' })
    expect(press([[0, { key: 'g' }], [1000, { key: 'g' }], [1500, { key: 'd' }]])[2]).toEqual({ type: 'navigate', to: '/' })
  })

  it('cancels on another key and needs a fresh g afterwards', () => {
    expect(press([[0, { key: 'g' }], [10, { key: 'x' }], [20, { key: 'j' }]]).map(action => action.type))
      .toEqual(['pending', 'none', 'none'])
  })

  it('lets a bare Shift pass without breaking the sequence', () => {
    expect(press([[0, { key: 'g' }], [10, { key: 'Shift', shiftKey: true }], [20, { key: 'j' }]])[2])
      .toEqual({ type: 'navigate', to: '/jobs' })
  })
})

describe('isEditableTarget', () => {
  const make = (html: string) => {
    const host = document.createElement('div')
    host.innerHTML = html
    document.body.append(host)
    return host.firstElementChild!.querySelector('[data-target]') ?? host.firstElementChild!
  }

  it.each([
    ['<input type="text">', true],
    ['<input>', true],
    ['<input type="search">', true],
    ['<input type="checkbox">', false],
    ['<input type="button">', false],
    ['<textarea></textarea>', true],
    ['<select><option>a</option></select>', true],
    ['<div contenteditable="true"><span data-target>x</span></div>', true],
    ['<button>go</button>', false],
    ['<div>plain</div>', false],
  ])('%s → %s', (html, expected) => {
    expect(isEditableTarget(make(html))).toBe(expected)
  })

  it('treats no target as not editable', () => {
    expect(isEditableTarget(null)).toBe(false)
    expect(isEditableTarget(window)).toBe(false)
  })
})
