// Keyboard shortcuts of the workspace: Ctrl/Cmd+K or P opens the search, "g" then a letter jumps to a page.
import { ROUTE_PATHS } from './routePaths'

export const SEQUENCE_TIMEOUT_MS = 900

export const GO_TO_TARGETS: Readonly<Record<string, string>> = {
  d: ROUTE_PATHS.dashboard,
  j: ROUTE_PATHS.jobs,
  r: ROUTE_PATHS.resume,
  l: ROUTE_PATHS.coverLetter,
  p: ROUTE_PATHS.portfolio,
  i: ROUTE_PATHS.interview,
  k: ROUTE_PATHS.skills,
  u: ROUTE_PATHS.studios,
  b: ROUTE_PATHS.aiDashboard,
  c: ROUTE_PATHS.aiChat,
  m: ROUTE_PATHS.automation,
  g: ROUTE_PATHS.gamification,
  a: ROUTE_PATHS.apiDocs,
  s: ROUTE_PATHS.settings,
}

/** The parts of a keyboard event that the shortcuts read. */
export interface ShortcutKey {
  key: string
  ctrlKey?: boolean
  metaKey?: boolean
  altKey?: boolean
  shiftKey?: boolean
  /** True when the focus is in a text field, a text area or an editable element. */
  inEditable?: boolean
}

export type ShortcutAction =
  | { type: 'none' }
  | { type: 'pending' }
  | { type: 'open-search' }
  | { type: 'navigate', to: string }

const NONE: ShortcutAction = { type: 'none' }
const MODIFIER_KEYS = new Set(['shift', 'control', 'alt', 'meta', 'capslock'])

export function isOpenSearchChord(event: ShortcutKey): boolean {
  const key = event.key.toLowerCase()
  return Boolean(event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey && (key === 'k' || key === 'p')
}

/**
 * A small state machine over key presses. `now` is injected so the 900 ms window is testable without timers.
 */
export function createShortcutMatcher(now: () => number = () => Date.now()) {
  let pendingSince: number | undefined

  function handle(event: ShortcutKey): ShortcutAction {
    if (isOpenSearchChord(event)) {
      pendingSince = undefined
      return { type: 'open-search' }
    }
    if (event.altKey || event.ctrlKey || event.metaKey || event.inEditable) return NONE
    const key = event.key.toLowerCase()
    // A bare modifier press (Shift for a capital letter) neither starts nor cancels a sequence.
    if (MODIFIER_KEYS.has(key)) return NONE
    if (key.length !== 1 && pendingSince === undefined) return NONE

    if (pendingSince !== undefined) {
      const withinWindow = now() - pendingSince <= SEQUENCE_TIMEOUT_MS
      pendingSince = undefined
      if (withinWindow) {
        const target = GO_TO_TARGETS[key]
        return target ? { type: 'navigate', to: target } : NONE
      }
    }
    if (key === 'g') {
      pendingSince = now()
      return { type: 'pending' }
    }
    return NONE
  }

  return { handle, reset: () => { pendingSince = undefined } }
}

/** Whether an element takes typed text, so single-key shortcuts must leave it alone. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== 'string') return false
  const element = target as HTMLElement
  const tag = element.tagName.toLowerCase()
  if (tag === 'textarea' || tag === 'select') return true
  if (tag === 'input') {
    const type = ((element as HTMLInputElement).type || 'text').toLowerCase()
    return !['button', 'checkbox', 'radio', 'submit', 'reset', 'range', 'color', 'file', 'image'].includes(type)
  }
  return element.isContentEditable || element.closest?.('[contenteditable=""], [contenteditable="true"]') != null
}
