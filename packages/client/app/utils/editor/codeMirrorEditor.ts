// Builds a CodeMirror view for AppCodeEditor. Loaded only through a dynamic import, so pages that show no editor
// never download CodeMirror.
import type { Extension } from '@codemirror/state'
import { defaultKeymap, history, historyKeymap, indentWithTab, redo, undo } from '@codemirror/commands'
import { bracketMatching, defaultHighlightStyle, indentOnInput, syntaxHighlighting } from '@codemirror/language'
import { linter, lintGutter } from '@codemirror/lint'
import { highlightSelectionMatches, openSearchPanel, searchKeymap } from '@codemirror/search'
import { Annotation, EditorState } from '@codemirror/state'
import {
  drawSelection, EditorView, highlightActiveLine, highlightActiveLineGutter, highlightSpecialChars, keymap, lineNumbers,
  placeholder as placeholderText,
} from '@codemirror/view'
import type { EditorFeatures, EditorMode } from './editorModes'
import { jsonErrorMark } from './editorModes'
import { minimap } from './minimap'

/** Marks transactions that came from outside (a new model value, another window) so they are not echoed. */
export const externalChange = Annotation.define<boolean>()

export interface CodeEditorOptions {
  doc: string
  mode: EditorMode
  features: EditorFeatures
  ariaLabel?: string
  placeholder?: string
  readonly: boolean
  invalidJsonMessage: string
  parseJson: (text: string) => unknown
  onChange: (text: string, external: boolean) => void
}

const themeColours = (monospace: boolean) => EditorView.theme({
  '&': {
    backgroundColor: 'var(--color-base-100)',
    color: 'var(--color-base-content)',
    fontSize: '0.9rem',
    height: '100%',
  },
  '&.cm-focused': { outline: '2px solid var(--color-primary)', outlineOffset: '-1px' },
  '.cm-content': {
    caretColor: 'var(--color-primary)',
    fontFamily: monospace ? 'var(--brand-font-mono, ui-monospace, monospace)' : 'inherit',
    padding: '0.75rem 0',
  },
  '.cm-line': { padding: '0 0.9rem' },
  '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--color-primary)' },
  '.cm-gutters': {
    backgroundColor: 'var(--color-base-200)',
    color: 'color-mix(in oklab, var(--color-base-content) 55%, transparent)',
    borderRight: '1px solid var(--color-base-300)',
  },
  '.cm-activeLine': { backgroundColor: 'color-mix(in oklab, var(--color-primary) 6%, transparent)' },
  '.cm-activeLineGutter': { backgroundColor: 'color-mix(in oklab, var(--color-primary) 12%, transparent)' },
  '&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection': {
    backgroundColor: 'color-mix(in oklab, var(--color-primary) 25%, transparent)',
  },
  '.cm-placeholder': { color: 'color-mix(in oklab, var(--color-base-content) 45%, transparent)' },
  '.cm-panels': { backgroundColor: 'var(--color-base-200)', color: 'var(--color-base-content)' },
})

// Each language and Vim arrive in chunks of their own: Markdown alone brings the HTML and JavaScript grammars along.
async function languageFor(mode: EditorMode): Promise<Extension> {
  if (mode === 'json') return (await import('@codemirror/lang-json')).json()
  if (mode === 'css') return (await import('@codemirror/lang-css')).css()
  if (mode === 'markdown') return (await import('@codemirror/lang-markdown')).markdown()
  return []
}

async function vimMode(enabled: boolean): Promise<Extension> {
  return enabled ? (await import('@replit/codemirror-vim')).vim() : []
}

function strictJsonCheck(options: CodeEditorOptions): Extension {
  return linter((view) => {
    const mark = jsonErrorMark(view.state.doc.toString(), options.parseJson, options.invalidJsonMessage)
    return mark ? [{ ...mark, severity: 'error' as const }] : []
  }, { delay: 250 })
}

export async function createCodeEditor(options: CodeEditorOptions): Promise<EditorView> {
  const { features } = options
  const [language, vim] = await Promise.all([languageFor(options.mode), vimMode(features.vim)])
  const extensions: Extension[] = [
    // Vim must come before the other key maps so its bindings take precedence.
    vim,
    highlightSpecialChars(),
    history(),
    drawSelection(),
    indentOnInput(),
    bracketMatching(),
    highlightActiveLine(),
    highlightSelectionMatches(),
    syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
    EditorView.lineWrapping,
    keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymap, indentWithTab]),
    language,
    features.lineNumbers ? [lineNumbers(), highlightActiveLineGutter()] : [],
    features.jsonCheck ? [strictJsonCheck(options), lintGutter()] : [],
    features.minimap ? minimap() : [],
    options.placeholder ? placeholderText(options.placeholder) : [],
    EditorState.readOnly.of(options.readonly),
    EditorView.editable.of(!options.readonly),
    EditorView.contentAttributes.of({ 'aria-label': options.ariaLabel ?? '', 'aria-multiline': 'true' }),
    themeColours(features.monospace),
    EditorView.updateListener.of((update) => {
      if (!update.docChanged) return
      const external = update.transactions.some(transaction => transaction.annotation(externalChange))
      options.onChange(update.state.doc.toString(), external)
    }),
  ]
  // Created detached; the component attaches it once it is still wanted.
  return new EditorView({
    state: EditorState.create({ doc: options.doc, extensions }),
  })
}

export function replaceDocument(view: EditorView, text: string): void {
  view.dispatch({
    changes: { from: 0, to: view.state.doc.length, insert: text },
    annotations: externalChange.of(true),
  })
}

export const editorCommands = {
  openFind: (view: EditorView) => openSearchPanel(view),
  undo: (view: EditorView) => undo(view),
  redo: (view: EditorView) => redo(view),
}
