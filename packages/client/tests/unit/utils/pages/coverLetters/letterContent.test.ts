// @vitest-environment node
// The letter's text rules. The cases shared with the stack live in one JSON table the stack's tests read too, so
// the two sides cannot drift apart.
import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import {
  contentToText, formFingerprint, hasUnsavedChanges, letterFormProblem, letterParagraphs, letterUpdateBody, sectionCount,
  textToContent, type LetterForm,
} from '~/utils/pages/coverLetters/letterContent'

interface SharedCases {
  sectionsToText: Array<{ name: string, content: Record<string, unknown>, text: string }>
  textToSections: Array<{ name: string, text: string, sections: Record<string, string>, paragraphs: string[] }>
}

const shared = JSON.parse(readFileSync(fileURLToPath(new URL(
  '../../../../../../stack/tests/fixtures/cover-letters/letter_text_cases.json', import.meta.url)), 'utf8')) as SharedCases

describe('section → text (shared with the stack)', () => {
  it.each(shared.sectionsToText.map(c => [c.name, c] as const))('%s', (_name, { content, text }) => {
    expect(contentToText(content)).toBe(text)
  })
})

describe('text → sections and paragraphs (shared with the stack)', () => {
  it.each(shared.textToSections.map(c => [c.name, c] as const))('%s', (_name, { text, sections, paragraphs }) => {
    const content = textToContent(text)
    // Member order matters: the stack stores and returns the map as sent.
    expect(Object.entries(content)).toEqual(Object.entries(sections))
    expect(letterParagraphs(text)).toEqual(paragraphs)
    expect(sectionCount(text)).toBe(paragraphs.length)
  })
})

describe('round trip', () => {
  it('a letter saved from its own text reads back as the same text, so opening it shows nothing unsaved', () => {
    const text = 'Dear team,\n\nI build tools.\nAnd games.\n\nMore.\n\nBest,\nSam'
    expect(contentToText(textToContent(text))).toBe(text)
  })

  it('a map holding signature, body and a member intro, in that order, reads body, signature, intro', () => {
    expect(contentToText({ signature: 'S', body: 'B', intro: 'I' })).toBe('B\n\nS\n\nI')
  })
})

describe('the form', () => {
  const form: LetterForm = { company: ' Nimbus ', position: 'Engineer', template: 'gaming', contentText: 'Hello\n\nWorld ' }

  it('ignores surrounding spaces but not the template or the text', () => {
    const saved = formFingerprint(form)
    expect(hasUnsavedChanges({ ...form, company: 'Nimbus', contentText: '  Hello\n\nWorld' }, saved)).toBe(false)
    expect(hasUnsavedChanges({ ...form, template: 'creative' }, saved)).toBe(true)
    expect(hasUnsavedChanges({ ...form, contentText: 'Hello\nWorld' }, saved)).toBe(true)
  })

  it('sends trimmed details and the text as a whole content map', () => {
    expect(letterUpdateBody(form)).toEqual({ company: 'Nimbus', position: 'Engineer', template: 'gaming', content: { introduction: 'Hello', body: 'World' } })
    expect(letterUpdateBody({ ...form, contentText: '  ' }).content).toEqual({})
  })

  it.each([
    [{ company: ' A ', position: 'Dev' }, 'company'],
    [{ company: 'AB', position: 'D ' }, 'position'],
    [{ company: 'A', position: 'D' }, 'company'],
    [{ company: 'AB', position: 'QA' }, undefined],
  ] as const)('%j fails on %s', (details, problem) => {
    expect(letterFormProblem({ ...form, ...details })).toBe(problem)
  })
})
