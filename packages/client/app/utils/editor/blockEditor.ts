// The block editor itself (Tiptap), loaded with a dynamic import when `AppBlockEditor` mounts so no page's first
// script carries it. The schema holds paragraphs, text and hard breaks only; the find bar's matches are a
// ProseMirror decoration plugin.
import { Editor, Extension } from '@tiptap/vue-3'
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from '@tiptap/pm/state'
import { Decoration, DecorationSet } from '@tiptap/pm/view'
import type { Node as ProseMirrorNode } from '@tiptap/pm/model'
import StarterKit from '@tiptap/starter-kit'
import { blocksToText, findOffsets, textToBlocks, type BlockNode } from './blockText'

interface FindState {
  query: string
  matches: Array<{ from: number, to: number }>
  current: number
  decorations: DecorationSet
}

type FindMeta = { query: string } | { step: 1 | -1 }

const findKey = new PluginKey<FindState>('blockEditorFind')

function matchesIn(doc: ProseMirrorNode, query: string): Array<{ from: number, to: number }> {
  const matches: Array<{ from: number, to: number }> = []
  doc.descendants((node, pos) => {
    if (!node.isText || !node.text) return
    for (const offset of findOffsets(node.text, query)) matches.push({ from: pos + offset, to: pos + offset + query.length })
  })
  return matches
}

function findState(doc: ProseMirrorNode, query: string, current: number): FindState {
  const matches = matchesIn(doc, query)
  const index = matches.length === 0 ? -1 : Math.min(Math.max(current, 0), matches.length - 1)
  const decorations = DecorationSet.create(doc, matches.map((match, i) =>
    Decoration.inline(match.from, match.to, { class: i === index ? 'block-find-match block-find-current' : 'block-find-match' })))
  return { query, matches, current: index, decorations }
}

const FindHighlight = Extension.create({
  name: 'blockEditorFind',
  addProseMirrorPlugins() {
    return [new Plugin<FindState>({
      key: findKey,
      state: {
        init: (_config, state) => findState(state.doc, '', -1),
        apply(tr: Transaction, previous: FindState): FindState {
          const meta = tr.getMeta(findKey) as FindMeta | undefined
          if (meta && 'query' in meta) return findState(tr.doc, meta.query, 0)
          if (meta && 'step' in meta) {
            const count = previous.matches.length
            return count === 0 ? previous : findState(tr.doc, previous.query, (previous.current + meta.step + count) % count)
          }
          return tr.docChanged ? findState(tr.doc, previous.query, previous.current) : previous
        },
      },
      props: { decorations: (state: EditorState) => findKey.getState(state)?.decorations },
    })]
  },
})

export interface BlockEditorOptions {
  element: HTMLElement
  text: string
  ariaLabel?: string
  editable: boolean
  /** A user edit changed the text. */
  onUserEdit: (text: string) => void
}

export interface FindResult {
  count: number
  /** 1-based; 0 without matches. */
  current: number
}

export function createBlockEditor(options: BlockEditorOptions) {
  const editor = new Editor({
    element: options.element,
    editable: options.editable,
    content: textToBlocks(options.text),
    extensions: [
      StarterKit.configure({
        blockquote: false, bold: false, bulletList: false, code: false, codeBlock: false, dropcursor: false,
        gapcursor: false, heading: false, horizontalRule: false, italic: false, listItem: false, listKeymap: false,
        link: false, orderedList: false, strike: false, underline: false, trailingNode: false,
      }),
      FindHighlight,
    ],
    editorProps: {
      attributes: {
        'role': 'textbox',
        'aria-multiline': 'true',
        ...(options.ariaLabel ? { 'aria-label': options.ariaLabel } : {}),
        'class': 'block-editor-content',
      },
    },
    // Programmatic replacements pass `emitUpdate: false`, so this sees user edits only.
    onUpdate: ({ editor: current }) => options.onUserEdit(textOf(current)),
  })

  function textOf(current: { getJSON: () => unknown } = editor): string {
    return blocksToText(current.getJSON() as { content?: BlockNode[] })
  }

  function findResult(): FindResult {
    const state = findKey.getState(editor.state)
    return { count: state?.matches.length ?? 0, current: state && state.current >= 0 ? state.current + 1 : 0 }
  }

  function revealCurrent() {
    const state = findKey.getState(editor.state)
    const match = state && state.current >= 0 ? state.matches[state.current] : undefined
    if (!match) return
    const tr = editor.state.tr.setSelection(TextSelection.create(editor.state.doc, match.from, match.to)).scrollIntoView()
    editor.view.dispatch(tr)
  }

  return {
    getText: () => textOf(),
    /** Replaces the whole text as one undoable step, without reporting it as a user edit. */
    setText(text: string) {
      editor.commands.setContent(textToBlocks(text), { emitUpdate: false })
    },
    setEditable: (editable: boolean) => editor.setEditable(editable, false),
    undo: () => editor.commands.undo(),
    redo: () => editor.commands.redo(),
    focus: (at: 'start' | 'end' | null = null) => editor.commands.focus(at),
    find(query: string): FindResult {
      editor.view.dispatch(editor.state.tr.setMeta(findKey, { query } satisfies FindMeta))
      revealCurrent()
      return findResult()
    },
    step(direction: 1 | -1): FindResult {
      editor.view.dispatch(editor.state.tr.setMeta(findKey, { step: direction } satisfies FindMeta))
      revealCurrent()
      return findResult()
    },
    destroy: () => editor.destroy(),
  }
}

export type BlockEditor = ReturnType<typeof createBlockEditor>
