// The letter's plain text and its stored sections, and what the detail page derives from the text: the section
// count, the preview paragraphs, the form fingerprint and the unsaved-changes test. The stack applies the same two
// conversions (a shared table of cases keeps them equal).
import type { CoverLetterTemplate, LetterContent } from '../../records/coverLetters/coverLetterRecord'

/** The sections joined first, in this order; every other member follows in the map's own order. */
export const LEADING_SECTIONS = ['opening', 'introduction', 'body', 'closing', 'conclusion', 'signature'] as const

const PARAGRAPH_BREAK = /(?:\r?\n){2,}/

/** Section → text: listed sections first, then the others; each trimmed, empty ones dropped, one blank line between. */
export function contentToText(content: Readonly<Record<string, unknown>>): string {
  const leading = LEADING_SECTIONS.filter(name => Object.hasOwn(content, name))
  const others = Object.keys(content).filter(name => !(LEADING_SECTIONS as readonly string[]).includes(name))
  return [...leading, ...others]
    .map(name => content[name])
    .filter((text): text is string => typeof text === 'string')
    .map(text => text.trim())
    .filter(text => text !== '')
    .join('\n\n')
}

/** The trimmed, non-empty pieces of the text split on runs of two or more line breaks. */
export function letterParagraphs(text: string): string[] {
  const trimmed = text.trim()
  if (trimmed === '') return []
  return trimmed.split(PARAGRAPH_BREAK).map(piece => piece.trim()).filter(piece => piece !== '')
}

/** Text → sections: one piece is the body; two an introduction and body; more put the middle ones in the body. */
export function textToContent(text: string): LetterContent {
  const pieces = letterParagraphs(text)
  if (pieces.length === 0) return {}
  if (pieces.length === 1) return { body: pieces[0]! }
  if (pieces.length === 2) return { introduction: pieces[0]!, body: pieces[1]! }
  return { introduction: pieces[0]!, body: pieces.slice(1, -1).join('\n\n'), conclusion: pieces.at(-1)! }
}

export const sectionCount = (text: string): number => letterParagraphs(text).length

export interface LetterForm {
  company: string
  position: string
  template: CoverLetterTemplate
  contentText: string
}

/** What identifies a saved state of the form: trimmed company, position and text, and the template. */
export function formFingerprint(form: Readonly<LetterForm>): string {
  return JSON.stringify({
    company: form.company.trim(), position: form.position.trim(), template: form.template, contentText: form.contentText.trim(),
  })
}

export const hasUnsavedChanges = (form: Readonly<LetterForm>, lastSavedFingerprint: string): boolean =>
  formFingerprint(form) !== lastSavedFingerprint

/** The body of a save: trimmed company and position, the template and the text's sections (a whole replacement). */
export function letterUpdateBody(form: Readonly<LetterForm>) {
  return { company: form.company.trim(), position: form.position.trim(), template: form.template, content: textToContent(form.contentText) }
}

export const COMPANY_MIN_LENGTH = 2
export const POSITION_MIN_LENGTH = 2

/** The catalogue key of the first check a save fails (company, then position), or nothing. */
export function letterFormProblem(form: Readonly<LetterForm>): 'company' | 'position' | undefined {
  if (form.company.trim().length < COMPANY_MIN_LENGTH) return 'company'
  if (form.position.trim().length < POSITION_MIN_LENGTH) return 'position'
  return undefined
}
