import { forceLinting, forEachDiagnostic } from '@codemirror/lint'
import type { EditorView } from '@codemirror/view'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { createCodeEditor, replaceDocument } from '~/utils/editor/codeMirrorEditor'
import type { EditorMode } from '~/utils/editor/editorModes'
import { editorFeatures } from '~/utils/editor/editorModes'
import { parseStrictJson } from '~/utils/strictJson'

const views: EditorView[] = []
afterEach(() => views.splice(0).forEach(view => view.destroy()))

async function editor(doc: string, mode: EditorMode = 'json') {
  const onChange = vi.fn()
  const view = await createCodeEditor({
    doc, mode, features: editorFeatures(mode, { vim: false, minimap: false }), readonly: false,
    invalidJsonMessage: 'Invalid JSON', parseJson: parseStrictJson, onChange,
  })
  document.body.append(view.dom)
  views.push(view)
  return { view, onChange }
}

function diagnostics(view: EditorView) {
  const found: Array<{ from: number, to: number, message: string }> = []
  forEachDiagnostic(view.state, (diagnostic, from, to) => found.push({ from, to, message: diagnostic.message }))
  return found
}

const INVALID_MARK = { from: 0, to: 1, message: 'Invalid JSON' }

describe('JSON editor error mark', () => {
  it('marks text with a trailing comma on its first line', async () => {
    const { view } = await editor('{\n  "a": 1,\n}')
    forceLinting(view)
    await vi.waitFor(() => expect(diagnostics(view)).toContainEqual(INVALID_MARK))
  })

  it.each([[''], ['  \n'], ['{"a": [1, 2]}']])('clears the mark once the text becomes %j', async (text) => {
    // Start from an error so the cleared state proves the check ran on the new text.
    const { view } = await editor('{,}')
    forceLinting(view)
    await vi.waitFor(() => expect(diagnostics(view)).toHaveLength(1))
    replaceDocument(view, text)
    forceLinting(view)
    await vi.waitFor(() => expect(diagnostics(view)).toEqual([]))
  })
})

describe('editor document', () => {
  it('reports local edits as local and replaced documents as external', async () => {
    const { view, onChange } = await editor('one', 'plain')
    view.dispatch({ changes: { from: 3, insert: ' two' } })
    replaceDocument(view, 'three')
    expect(onChange.mock.calls).toEqual([['one two', false], ['three', true]])
  })
})
