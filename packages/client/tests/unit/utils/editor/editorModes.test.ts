import { describe, expect, it } from 'vitest'
import { editorFeatures, jsonErrorMark, normalizeEditorMode } from '~/utils/editor/editorModes'
import { parseStrictJson } from '~/utils/strictJson'

describe('JSON editor error mark', () => {
  const mark = (text: string) => jsonErrorMark(text, parseStrictJson, 'Invalid JSON')

  it.each([
    ['', null],
    ['   \n  ', null],
    ['{"a": 1}', null],
    ['[1, 2, 3]', null],
    ['"text"', null],
    ['{"a": 1,}', { from: 0, to: 9, message: 'Invalid JSON' }],
    ['{\n  "a": 1,\n}', { from: 0, to: 1, message: 'Invalid JSON' }],
    ['{"a": NaN}', { from: 0, to: 10, message: 'Invalid JSON' }],
    ['{"a": 1} trailing', { from: 0, to: 17, message: 'Invalid JSON' }],
    ['{"a": "tab\there"}', { from: 0, to: 17, message: 'Invalid JSON' }],
    ['\n{"a": }', { from: 0, to: 0, message: 'Invalid JSON' }],
  ])('%j → %j', (text, expected) => {
    expect(mark(text)).toEqual(expected)
  })
})

describe('editor features by mode', () => {
  it.each([
    ['json', {}, { lineNumbers: true, monospace: true, vim: true, minimap: true, jsonCheck: true }],
    ['css', {}, { lineNumbers: true, monospace: true, vim: true, minimap: true, jsonCheck: false }],
    ['markdown', {}, { lineNumbers: false, monospace: false, vim: false, minimap: false, jsonCheck: false }],
    ['plain', {}, { lineNumbers: false, monospace: false, vim: false, minimap: false, jsonCheck: false }],
    ['blocks', {}, { lineNumbers: false, monospace: false, vim: false, minimap: false, jsonCheck: false }],
    ['json', { vim: false, minimap: false }, { lineNumbers: true, monospace: true, vim: false, minimap: false, jsonCheck: true }],
    ['plain', { vim: true, minimap: true }, { lineNumbers: false, monospace: false, vim: true, minimap: true, jsonCheck: false }],
  ] as const)('%s with %j', (mode, overrides, expected) => {
    expect(editorFeatures(mode, overrides)).toEqual(expected)
  })

  it('reads an unknown mode as plain', () => {
    expect(normalizeEditorMode('yaml')).toBe('plain')
    expect(normalizeEditorMode('css')).toBe('css')
  })
})
