import { describe, expect, it } from 'vitest'
import { z } from 'zod'
import { cloneJsonList, cloneJsonRecord, parseStrictJson, parseStrictJsonWith } from '~/utils/strictJson'

describe('parseStrictJson', () => {
  it.each([
    ['{"a":[1,2,{"b":null}]}', { a: [1, 2, { b: null }] }],
    [' \n\t"text"\r\n', 'text'],
    ['-0.5e3', -500],
    ['false', false],
  ])('accepts %j', (text, expected) => {
    expect(parseStrictJson(text)).toEqual(expected)
  })

  it.each([
    ['blank', '   '],
    ['not text', 42],
    ['trailing comma', '[1,]'],
    ['single quotes', "{'a':1}"],
    ['raw control character in a string', '"a\u0001b"'],
    ['raw tab in a string', '"a\tb"'],
    ['leading zero', '01'],
    ['NaN', 'NaN'],
    ['number overflowing to Infinity', '{"n":1e400}'],
    ['trailing text', '{"a":1} x'],
    ['non-JSON white space', '\u00a0{}'],
  ])('rejects %s', (_name, input) => {
    expect(parseStrictJson(input)).toBeUndefined()
  })

  it('keeps a huge number inside a string', () => {
    expect(parseStrictJson('{"n":"1e400"}')).toEqual({ n: '1e400' })
  })
})

describe('parseStrictJsonWith', () => {
  const schema = z.object({ type: z.literal('ping'), n: z.number().int() })
  it.each([
    ['{"type":"ping","n":3}', { type: 'ping', n: 3 }],
    ['{"type":"pong","n":3}', undefined],
    ['{"type":"ping","n":3', undefined],
  ])('%s', (text, expected) => {
    expect(parseStrictJsonWith(text, schema)).toEqual(expected)
  })
})

describe('cloning', () => {
  it('deep-copies plain records and lists, and nothing else', () => {
    const source = { a: { b: [1, { c: 'd' }] } }
    const copy = cloneJsonRecord(source)!
    expect(copy).toEqual(source)
    ;(copy.a as { b: unknown[] }).b.push(9)
    expect(source.a.b).toHaveLength(2)

    expect(cloneJsonList([{ a: 1 }])).toEqual([{ a: 1 }])
    expect(cloneJsonRecord([1])).toBeUndefined()
    expect(cloneJsonList({ a: 1 })).toBeUndefined()
    expect(cloneJsonRecord(new Date())).toBeUndefined()
    expect(cloneJsonRecord(null)).toBeUndefined()
    const cyclic: Record<string, unknown> = {}
    cyclic.self = cyclic
    expect(cloneJsonRecord(cyclic)).toBeUndefined()
  })
})
