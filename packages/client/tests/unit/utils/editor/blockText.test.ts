import { describe, expect, it } from 'vitest'
import { blocksToText, findOffsets, textToBlocks } from '~/utils/editor/blockText'

const p = (...content: Array<string | 'BR'>) =>
  ({ type: 'paragraph', ...(content.length ? { content: content.map(item => (item === 'BR' ? { type: 'hardBreak' } : { type: 'text', text: item })) } : {}) })

describe('text ↔ blocks', () => {
  it.each([
    ['empty text is one empty paragraph', '', [p()]],
    ['blank lines split paragraphs, single breaks are hard breaks', 'Dear team,\nHello\n\nBody', [p('Dear team,', 'BR', 'Hello'), p('Body')]],
    ['runs of blank lines and CR LF split once', 'A\r\n\r\n\r\nB', [p('A'), p('B')]],
    ['a break at the end of a line keeps its place', 'Best,\n', [p('Best,', 'BR')]],
  ])('%s', (_name, text, content) => {
    expect(textToBlocks(text)).toEqual({ type: 'doc', content })
  })

  it('joins paragraphs with one blank line and skips empty ones', () => {
    const doc = { type: 'doc', content: [p('One', 'BR', 'line two'), p(), p('  '), p('Three')] }
    expect(blocksToText(doc)).toBe('One\nline two\n\nThree')
  })

  it.each([
    'Dear team,\n\nI build tools.\nAnd games.\n\nBest,\nSam',
    '拝啓\n\n貴社の募集を拝見しました。',
    '',
  ])('round-trips %j', (text) => {
    expect(blocksToText(textToBlocks(text))).toBe(text)
  })
})

describe('find', () => {
  it.each([
    ['Shader shaders SHADE', 'shade', [0, 7, 15]],
    ['aaaa', 'aa', [0, 2]],
    ['text', '', []],
    ['İstanbul i', 'i', [9]],
  ])('%j for %j', (text, query, offsets) => {
    expect(findOffsets(text, query)).toEqual(offsets)
  })
})
