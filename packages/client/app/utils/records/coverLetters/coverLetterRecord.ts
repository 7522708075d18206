// The cover letter as the client holds it: the reader of the stack's answers, the five templates and their labels,
// and the reader of a generation's answer.
import { asString, isRecord, type JsonRecord } from '../../coerce'

export const COVER_LETTER_TEMPLATES = ['professional', 'creative', 'gaming', 'executive', 'technical'] as const
export type CoverLetterTemplate = (typeof COVER_LETTER_TEMPLATES)[number]
export const DEFAULT_COVER_LETTER_TEMPLATE: CoverLetterTemplate = 'professional'

/** Section name → text, in the order the stack sent the members. */
export type LetterContent = Record<string, string>

export interface CoverLetter {
  id?: string
  company: string
  position: string
  jobInfo?: JsonRecord
  personalInfo?: JsonRecord
  companyResearch?: JsonRecord
  content: LetterContent
  template: CoverLetterTemplate
  createdAt?: string
  updatedAt?: string
}

/** What a generation answered: a content map (regenerate) or a stored letter (generate), with the stack's message. */
export type GenerationResult =
  | { message: string, content: LetterContent }
  | { message: string, coverLetter: CoverLetter | undefined }

export function isCoverLetterTemplate(value: unknown): value is CoverLetterTemplate {
  return typeof value === 'string' && (COVER_LETTER_TEMPLATES as readonly string[]).includes(value)
}

export function readCoverLetterTemplate(value: unknown): CoverLetterTemplate {
  return isCoverLetterTemplate(value) ? value : DEFAULT_COVER_LETTER_TEMPLATE
}

/** The catalogue key of a template's label under a page namespace (`coverLetterPage` or `coverLetterDetailPage`). */
export function coverLetterTemplateKey(namespace: string, template: unknown): string {
  return `${namespace}.templates.${readCoverLetterTemplate(template)}`
}

/** Only the string members, in their own order. */
export function readLetterContent(value: unknown): LetterContent {
  const content: LetterContent = {}
  if (!isRecord(value)) return content
  for (const [name, text] of Object.entries(value)) {
    if (typeof text === 'string') content[name] = text
  }
  return content
}

// Carried through unchanged but never shared with the answer it came from.
const copyOf = (value: JsonRecord): JsonRecord => JSON.parse(JSON.stringify(value)) as JsonRecord

/** A letter from a stack answer; without a company or a position it reads as nothing. */
export function readCoverLetter(value: unknown): CoverLetter | undefined {
  if (!isRecord(value)) return undefined
  const company = asString(value.company), position = asString(value.position)
  if (!company || !position) return undefined
  const letter: CoverLetter = {
    company, position, content: readLetterContent(value.content), template: readCoverLetterTemplate(value.template),
  }
  const id = asString(value.id), createdAt = asString(value.createdAt), updatedAt = asString(value.updatedAt)
  if (id) letter.id = id
  if (createdAt) letter.createdAt = createdAt
  if (updatedAt) letter.updatedAt = updatedAt
  for (const key of ['jobInfo', 'personalInfo', 'companyResearch'] as const) {
    const member = value[key]
    if (isRecord(member)) letter[key] = copyOf(member)
  }
  return letter
}

/** A list answer: the letters that read; a non-list reads as an empty list. */
export function readCoverLetterList(value: unknown): CoverLetter[] {
  if (!Array.isArray(value)) return []
  return value.map(readCoverLetter).filter((letter): letter is CoverLetter => letter !== undefined)
}

/**
 * A generation answer: its `content` when that holds at least one string member, else its `coverLetter` as read;
 * anything that is not an object is no result.
 */
export function readGenerationResult(value: unknown): GenerationResult | undefined {
  if (!isRecord(value)) return undefined
  const message = typeof value.message === 'string' ? value.message : ''
  const content = readLetterContent(value.content)
  if (Object.keys(content).length > 0) return { message, content }
  if ('coverLetter' in value) return { message, coverLetter: readCoverLetter(value.coverLetter) }
  return undefined
}

/** The content a generation result carries (its own map, else its letter's); an empty map counts as none. */
export function generatedContent(result: GenerationResult): LetterContent | undefined {
  const content = 'content' in result ? result.content : result.coverLetter?.content
  return content && Object.keys(content).length > 0 ? content : undefined
}
