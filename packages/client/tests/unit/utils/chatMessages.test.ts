import { describe, expect, it } from 'vitest'
import { greetingMessage, randomUuid, readChatMessage } from '~/utils/chatMessages'

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/
const now = () => new Date('2026-03-02T10:00:00.000Z')

describe('chat messages', () => {
  it.each([
    [{ role: 'user', content: 'Hi', id: 'm-1', timestamp: '2026-01-01T00:00:00.000Z', sessionId: 's', provider: 'local', model: 'llama3.2', confidence: 0.8 },
      { role: 'user', content: 'Hi', id: 'm-1', timestamp: '2026-01-01T00:00:00.000Z', sessionId: 's', provider: 'local', model: 'llama3.2', confidence: 0.8 }],
    [{ role: 'assistant', content: 5, id: '', provider: 3, confidence: Number.NaN },
      { role: 'assistant', content: '', id: expect.stringMatching(UUID), timestamp: '2026-03-02T10:00:00.000Z' }],
    [{ role: 'system', content: 'x' }, undefined],
    ['text', undefined],
  ])('%j', (input, expected) => {
    expect(readChatMessage(input, now)).toEqual(expected)
  })

  it('makes distinct version-4 ids and a greeting from the assistant', () => {
    expect(randomUuid()).toMatch(UUID)
    expect(randomUuid()).not.toBe(randomUuid())
    expect(greetingMessage('Hello', now)).toEqual({ id: expect.stringMatching(UUID), role: 'assistant', content: 'Hello', timestamp: '2026-03-02T10:00:00.000Z' })
  })
})
