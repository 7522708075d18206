// Readers of the other résumé answers: the guided builder's questions and the document reading check.
import { asFiniteNumber, asString, isRecord } from '../../coerce'

export interface CvQuestion {
  id: string
  question: string
  category: string
}

export interface CvQuestionSet {
  questions: CvQuestion[]
  /** `bank` when the stack answered from its built-in questions (no usable AI provider). */
  source: 'ai' | 'bank'
}

/** The questions whose three fields are strings; a non-object answer or no list gives none. */
export function readCvQuestions(body: unknown): CvQuestionSet {
  if (!isRecord(body) || !Array.isArray(body.questions)) return { questions: [], source: 'ai' }
  const questions = body.questions.filter((item): item is CvQuestion =>
    isRecord(item) && typeof item.id === 'string' && typeof item.question === 'string' && typeof item.category === 'string')
    .map(({ id, question, category }) => ({ id, question, category }))
  return { questions, source: body.source === 'bank' ? 'bank' : 'ai' }
}

export interface AtsProblem {
  kind: string
  section?: string
  text?: string
}

export interface AtsCheck {
  readable: boolean
  pages?: number
  problems: AtsProblem[]
  warnings: AtsProblem[]
}

function readProblems(value: unknown): AtsProblem[] {
  if (!Array.isArray(value)) return []
  return value.filter(isRecord).flatMap((item) => {
    const kind = asString(item.kind)
    if (!kind) return []
    const problem: AtsProblem = { kind }
    const section = asString(item.section), text = asString(item.text)
    if (section) problem.section = section
    if (text) problem.text = text
    return [problem]
  })
}

/** The reading check's verdict; an answer without a boolean `readable` reads as nothing. */
export function readAtsCheck(body: unknown): AtsCheck | undefined {
  if (!isRecord(body) || typeof body.readable !== 'boolean') return undefined
  const check: AtsCheck = { readable: body.readable, problems: readProblems(body.problems), warnings: readProblems(body.warnings) }
  const pages = asFiniteNumber(body.pages)
  if (pages !== undefined) check.pages = pages
  return check
}
