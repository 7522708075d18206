// The generate dialog's form: its checks (the first failure wins) and the request body it sends, with the job and
// studio of the page's address; and the résumé the page's address preselects.
import type { CoverLetterTemplate } from '../../records/coverLetters/coverLetterRecord'
import { DEFAULT_COVER_LETTER_TEMPLATE } from '../../records/coverLetters/coverLetterRecord'
import { COMPANY_MIN_LENGTH, POSITION_MIN_LENGTH } from './letterContent'

export const JOB_DESCRIPTION_MIN_LENGTH = 50

export interface GenerateForm {
  company: string
  position: string
  jobDescription: string
  resumeId: string
  template: CoverLetterTemplate
}

export const emptyGenerateForm = (resumeId = ''): GenerateForm => ({
  company: '', position: '', jobDescription: '', resumeId, template: DEFAULT_COVER_LETTER_TEMPLATE,
})

export interface FormProblem {
  key: string
  count: number
}

export function generateFormProblem(form: Readonly<GenerateForm>): FormProblem | undefined {
  if (form.company.trim().length < COMPANY_MIN_LENGTH) return { key: 'coverLetterPage.toasts.companyTooShort', count: COMPANY_MIN_LENGTH }
  if (form.position.trim().length < POSITION_MIN_LENGTH) return { key: 'coverLetterPage.toasts.positionTooShort', count: POSITION_MIN_LENGTH }
  const description = form.jobDescription.trim()
  if (description !== '' && description.length < JOB_DESCRIPTION_MIN_LENGTH) {
    return { key: 'coverLetterPage.toasts.jobDescriptionTooShort', count: JOB_DESCRIPTION_MIN_LENGTH }
  }
  return undefined
}

/** A query member as trimmed text; repeated or blank members read as nothing. */
export function queryText(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined
}

export interface GenerateBody {
  company: string
  position: string
  resumeId?: string
  template: CoverLetterTemplate
  save: true
  jobInfo?: { description: string }
  jobId?: string
  studioId?: string
}

/** The body of the list page's generation; the optional members are present only when non-blank. */
export function generateBody(form: Readonly<GenerateForm>, query: Readonly<Record<string, unknown>>): GenerateBody {
  const body: GenerateBody = { company: form.company.trim(), position: form.position.trim(), template: form.template, save: true }
  const resumeId = form.resumeId.trim()
  if (resumeId !== '') body.resumeId = resumeId
  const description = form.jobDescription.trim()
  if (description !== '') body.jobInfo = { description }
  const jobId = queryText(query.job), studioId = queryText(query.studio)
  if (jobId) body.jobId = jobId
  if (studioId) body.studioId = studioId
  return body
}
