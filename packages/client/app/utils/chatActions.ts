// The job-apply action a chat reply may carry. It is only ever proposed: the user confirms it before anything runs.
import { isRecord } from './coerce'
import { parseStrictJson } from './strictJson'

export interface JobApplyAction {
  action: 'job_apply'
  jobUrl: string
  resumeId: string
  coverLetterId?: string
  jobId?: string
}

/**
 * Whether the stack offers POST /api/ai/automation-action yet. Until it does, the confirmation card shows the action
 * with its start button disabled.
 */
export const JOB_APPLY_FROM_CHAT_AVAILABLE = false

// An opening brace, "action", a colon, "job_apply", then anything but braces up to the closing brace.
const JOB_APPLY_PATTERN = /\{\s*"action"\s*:\s*"job_apply"[^{}]*\}/

const trimmedText = (value: unknown) => (typeof value === 'string' ? value.trim() : '')

/** The first job-apply object in a reply, when it parses and names a job URL and a résumé; else undefined. */
export function findJobApplyAction(reply: unknown): JobApplyAction | undefined {
  if (typeof reply !== 'string') return undefined
  const match = JOB_APPLY_PATTERN.exec(reply)
  if (!match) return undefined
  const parsed = parseStrictJson(match[0])
  if (!isRecord(parsed) || parsed.action !== 'job_apply') return undefined
  const jobUrl = trimmedText(parsed.jobUrl)
  const resumeId = trimmedText(parsed.resumeId)
  if (jobUrl === '' || resumeId === '') return undefined
  const action: JobApplyAction = { action: 'job_apply', jobUrl, resumeId }
  const coverLetterId = trimmedText(parsed.coverLetterId)
  if (coverLetterId !== '') action.coverLetterId = coverLetterId
  const jobId = trimmedText(parsed.jobId)
  if (jobId !== '') action.jobId = jobId
  return action
}

/** The job URL as the card shows it: host and path when it parses as a web address, else the text itself. */
export function jobUrlSummary(jobUrl: string): string {
  try {
    const url = new URL(jobUrl)
    if (url.protocol === 'http:' || url.protocol === 'https:') return `${url.host}${url.pathname === '/' ? '' : url.pathname}`
  }
  catch {
    // Not an absolute URL: shown as given.
  }
  return jobUrl
}
