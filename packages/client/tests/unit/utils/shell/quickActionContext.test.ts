import { describe, expect, it } from 'vitest'
import { contextLink, firstQueryValue, readPageContext } from '~/utils/shell/quickActionContext'

describe('reading the page context', () => {
  it.each([
    ['/studios/riot', {}, { studio: 'riot' }],
    ['/studios/analytics', { studio: 'epic' }, { studio: 'epic' }],
    ['/studios/analytics', {}, {}],
    ['/studios', { studio: ['s1', 's2'] }, { studio: 's1' }],
    ['/jobs/j%201', {}, { job: 'j 1' }],
    ['/jobs', { job: '  ' }, {}],
    ['/interview', { job: 'j9', studio: 'st', resumeId: 'r1' }, { job: 'j9', studio: 'st', resumeId: 'r1' }],
    ['/jobs/j1/extra', { job: 'q' }, { job: 'q' }],
    ['/resume', { resumeId: [null, 'r2'] }, {}],
  ])('%s %j → %j', (path, query, expected) => {
    expect(readPageContext(path, query)).toEqual(expected)
  })

  it.each([
    [undefined, undefined],
    [null, undefined],
    ['  x ', 'x'],
    [['', 'b'], undefined],
    [['a', 'b'], 'a'],
  ])('first query value of %j is %j', (value, expected) => {
    expect(firstQueryValue(value)).toBe(expected)
  })
})

describe('context links', () => {
  const context = { studio: 'st', job: 'j1', resumeId: 'r1' }

  it.each([
    ['/ai/chat', '/jobs/j1', { studio: 'st', job: 'j1', resumeId: 'r1' }],
    ['/interview', '/jobs/j1', { studio: 'st', job: 'j1' }],
    ['/studios', '/jobs/j1', { studio: 'st' }],
    ['/cover-letter', '/jobs/j1', { studio: 'st', job: 'j1' }],
    ['/resume', '/jobs/j1', {}],
    ['/jobs', '/studios/st', {}],
    ['/ai/chat', '/ai/chat', {}],
    ['/ai/chat', '/ai/chat/', {}],
  ])('to %s from %s carries %j', (target, current, expected) => {
    expect(contextLink(target, current, context)).toEqual({ path: target, query: expected })
  })

  it('leaves absent context out', () => {
    expect(contextLink('/ai/chat', '/', { job: 'j1' }).query).toEqual({ job: 'j1' })
  })
})
