// Builds the messages a locale shows: its shipped catalogue, the brand's content overrides laid over it, and the
// `{brand}` and `{assistant}` placeholders filled with the brand's names.
import { createParser } from '@intlify/message-compiler'
import { isRecord, type JsonRecord } from './coerce'

export type MessageTree = JsonRecord

export interface BrandNames {
  name: string
  assistantName: string
}

// These characters mean something in the message syntax; inside a brand name each one becomes a literal.
const SYNTAX_CHARACTERS = /[{}@|%]/g

export function escapeMessageText(text: string): string {
  return text.replace(SYNTAX_CHARACTERS, char => `{'${char}'}`)
}

function cloneTree(tree: MessageTree): MessageTree {
  const copy: MessageTree = {}
  for (const [key, value] of Object.entries(tree)) copy[key] = isRecord(value) ? cloneTree(value) : value
  return copy
}

/**
 * Sets each override's dotted key in a copy of the catalogue: parts are trimmed, empty parts dropped, and any
 * non-record on the way is replaced by an empty record.
 */
export function applyContentOverrides(catalogue: MessageTree, overrides: Record<string, unknown> | undefined): MessageTree {
  const result = cloneTree(catalogue)
  for (const [dottedKey, text] of Object.entries(overrides ?? {})) {
    if (typeof text !== 'string') continue
    const parts = dottedKey.split('.').map(part => part.trim()).filter(part => part !== '')
    if (parts.length === 0) continue
    let node = result
    for (const part of parts.slice(0, -1)) {
      if (!isRecord(node[part])) node[part] = {}
      node = node[part] as MessageTree
    }
    node[parts.at(-1)!] = text
  }
  return result
}

function fillTree(tree: MessageTree, brand: string, assistant: string): MessageTree {
  const filled: MessageTree = {}
  for (const [key, value] of Object.entries(tree)) {
    if (isRecord(value)) filled[key] = fillTree(value, brand, assistant)
    else if (typeof value === 'string') filled[key] = value.replaceAll('{brand}', brand).replaceAll('{assistant}', assistant)
    else filled[key] = value
  }
  return filled
}

export function compilesAsMessage(text: string): boolean {
  let valid = true
  try {
    createParser({ onError: () => { valid = false } }).parse(text)
  }
  catch {
    valid = false
  }
  return valid
}

/**
 * Overrides are typed by the user in the brand settings. One that is not valid message syntax (a bare `@`, an
 * unclosed brace) would make every lookup of its key throw and take the page down, so it is shown literally.
 */
export function safeOverrides(overrides: Record<string, unknown> | undefined): Record<string, string> {
  const safe: Record<string, string> = {}
  for (const [key, text] of Object.entries(overrides ?? {})) {
    if (typeof text === 'string') safe[key] = compilesAsMessage(text) ? text : escapeMessageText(text)
  }
  return safe
}

/** The messages one locale shows under the given brand. */
export function buildLocaleMessages(catalogue: MessageTree, brand: BrandNames, overrides?: Record<string, unknown>): MessageTree {
  return fillTree(applyContentOverrides(catalogue, safeOverrides(overrides)), escapeMessageText(brand.name), escapeMessageText(brand.assistantName))
}
