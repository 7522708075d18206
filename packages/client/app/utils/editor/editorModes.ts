// Mode rules of the code editor: which extras each mode gets by default, and the strict-JSON error mark.

export const EDITOR_MODES = ['json', 'css', 'markdown', 'plain', 'blocks'] as const
export type EditorMode = typeof EDITOR_MODES[number]

export const DEFAULT_COLLAB_CHANNEL = 'tully-editor-collab'

const CODE_MODES: readonly EditorMode[] = ['json', 'css', 'markdown']
const PROSE_MODES: readonly EditorMode[] = ['markdown', 'plain', 'blocks']
// Vim and the minimap suit structured code; Markdown is code and prose at once, so it stays plain by default.
const POWER_MODES: readonly EditorMode[] = ['json', 'css']

export const normalizeEditorMode = (mode: unknown): EditorMode =>
  (EDITOR_MODES as readonly unknown[]).includes(mode) ? mode as EditorMode : 'plain'

export const isCodeMode = (mode: EditorMode) => CODE_MODES.includes(mode)
export const isProseMode = (mode: EditorMode) => PROSE_MODES.includes(mode)

export interface EditorFeatures {
  lineNumbers: boolean
  monospace: boolean
  vim: boolean
  minimap: boolean
  jsonCheck: boolean
}

export function editorFeatures(mode: EditorMode, overrides: { vim?: boolean, minimap?: boolean } = {}): EditorFeatures {
  const prose = isProseMode(mode)
  return {
    lineNumbers: !prose,
    monospace: !prose,
    vim: overrides.vim ?? POWER_MODES.includes(mode),
    minimap: overrides.minimap ?? POWER_MODES.includes(mode),
    jsonCheck: mode === 'json',
  }
}

export interface ErrorMark {
  from: number
  to: number
  message: string
}

/** Non-empty text that the strict reader rejects is marked on its whole first line. */
export function jsonErrorMark(text: string, parse: (text: string) => unknown, message: string): ErrorMark | null {
  if (text.trim() === '') return null
  if (parse(text) !== undefined) return null
  const firstLineEnd = text.indexOf('\n')
  return { from: 0, to: firstLineEnd === -1 ? text.length : firstLineEnd, message }
}
