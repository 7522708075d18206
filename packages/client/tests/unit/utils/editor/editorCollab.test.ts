import { describe, expect, it, vi } from 'vitest'
import { joinEditorCollab } from '~/utils/editor/editorCollab'

/** Two in-memory channel ends with the same name, delivering to each other like windows of the app. */
function channelPair() {
  const ends: EventTarget[] = []
  const posted: unknown[][] = [[], []]
  const make = (index: number) => {
    const end = new EventTarget() as EventTarget & { postMessage: (data: unknown) => void, close: () => void }
    end.postMessage = (data: unknown) => {
      posted[index]!.push(data)
      ends[1 - index]!.dispatchEvent(new MessageEvent('message', { data }))
    }
    end.close = vi.fn()
    ends.push(end)
    return end as unknown as BroadcastChannel
  }
  return { posted, first: make(0), second: make(1) }
}

describe('editor collaboration', () => {
  it('sends each new text once, and a received text reaches the other side without being sent back', () => {
    const pair = channelPair()
    const received: string[][] = [[], []]
    const first = joinEditorCollab('tully-editor-collab', text => received[0]!.push(text), () => pair.first)
    joinEditorCollab('tully-editor-collab', text => received[1]!.push(text), () => pair.second)
    first.publish('draft')
    first.publish('draft')
    first.publish('draft 2')
    expect(pair.posted[0]).toEqual(['draft', 'draft 2'])
    expect(received[1]).toEqual(['draft', 'draft 2'])
    expect(pair.posted[1]).toEqual([])
    expect(received[0]).toEqual([])
  })

  it('ignores non-text messages and stops listening when closed', () => {
    const pair = channelPair()
    const onText = vi.fn()
    const link = joinEditorCollab('c', onText, () => pair.second)
    pair.first.postMessage({ not: 'text' })
    link.close()
    pair.first.postMessage('late')
    expect(onText).not.toHaveBeenCalled()
    expect(pair.second.close).toHaveBeenCalled()
  })

  it('works without a broadcast channel at all', () => {
    const link = joinEditorCollab('c', vi.fn(), () => undefined)
    expect(() => { link.publish('x'); link.close() }).not.toThrow()
  })
})
