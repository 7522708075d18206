// The job detail page's rules apart from its template: the id from the route, what the loader fetches, which
// state to show, the save toggle, the application, and how salary, posted date and website link are shown.
import { formatDateValue } from '../../relativeTime'
import { getErrorMessage } from '../../errorMessage'
import type { Job, JobSalary } from '../../records/jobs/jobRecord'
import type { Notices } from './jobBoardActions'

type Translate = (key: string, values?: Record<string, unknown>) => string

/** The route's `id`: a text as it is, a list's first element when that is a text, else empty. */
export function jobIdFromParam(param: unknown): string {
  if (typeof param === 'string') return param
  if (Array.isArray(param) && typeof param[0] === 'string') return param[0]
  return ''
}

export interface JobDetailLoaderDeps {
  getJob: (id: string) => Promise<Job | null>
  fetchSavedJobs: () => Promise<unknown>
}

/** The job (or null); no request at all for an empty id. Either call failing fails the load. */
export async function loadJobDetail(id: string, { getJob, fetchSavedJobs }: JobDetailLoaderDeps): Promise<Job | null> {
  if (id === '') return null
  const [job] = await Promise.all([getJob(id), fetchSavedJobs()])
  return job
}

export type JobDetailState = 'loading' | 'error' | 'not-found' | 'no-selection' | 'job'

/** First match wins, in the order the page lists them. */
export function jobDetailState(status: string, id: string, job: Job | null | undefined): JobDetailState {
  if (status === 'pending' || status === 'idle') return 'loading'
  if (status === 'error') return 'error'
  if (job) return 'job'
  return id === '' ? 'no-selection' : 'not-found'
}

export interface SaveToggleDeps {
  saveJob: (id: string) => Promise<unknown>
  unsaveJob: (id: string) => Promise<unknown>
  notices: Notices
  t: Translate
}

/** Saves or unsaves; the button follows the saved list, which both operations reload. */
export async function toggleSavedJob(id: string, isSaved: boolean, { saveJob, unsaveJob, notices, t }: SaveToggleDeps): Promise<boolean> {
  try {
    if (isSaved) await unsaveJob(id)
    else await saveJob(id)
  }
  catch (failure) {
    notices.error(getErrorMessage(failure, t('jobDetail.toasts.saveFailed')))
    return false
  }
  notices.success(t(isSaved ? 'jobDetail.toasts.unsaved' : 'jobDetail.toasts.saved'))
  return true
}

export interface ApplyDeps {
  applyToJob: (id: string, notes: string) => Promise<unknown>
  notices: Notices
  t: Translate
}

/** Sends the notes exactly as typed; resolves whether the dialog may close (a failure keeps it open, notes intact). */
export async function submitJobApplication(id: string, notes: string, { applyToJob, notices, t }: ApplyDeps): Promise<boolean> {
  try {
    await applyToJob(id, notes)
  }
  catch (failure) {
    notices.error(getErrorMessage(failure, t('jobDetail.toasts.applyFailed')))
    return false
  }
  notices.success(t('jobDetail.toasts.applied'))
  return true
}

function usableLocale(locale: string): string {
  try {
    return Intl.NumberFormat.supportedLocalesOf([locale]).length > 0 ? locale : 'en-US'
  }
  catch {
    return 'en-US' // not a locale tag at all
  }
}

function formatAmount(amount: number, locale: string, currency: string | undefined): string {
  const digits = Number.isInteger(amount) ? 0 : 2
  const plain = { minimumFractionDigits: digits, maximumFractionDigits: digits }
  const tag = usableLocale(locale)
  const code = currency?.trim()
  if (code) {
    try {
      return new Intl.NumberFormat(tag, { ...plain, style: 'currency', currency: code }).format(amount)
    }
    catch {
      // Not an ISO currency code: the number, then the text as the stack sent it.
      return `${new Intl.NumberFormat(tag, plain).format(amount)} ${code}`
    }
  }
  return new Intl.NumberFormat(tag, plain).format(amount)
}

/** A text salary unchanged; a range as "{min}–{max}" in the locale's currency form, then its period when known. */
export function formatJobSalary(salary: string | JobSalary | undefined, locale: string, t: Translate): string {
  if (salary === undefined) return ''
  if (typeof salary === 'string') return salary
  const range = t('jobDetail.salary.range', {
    min: formatAmount(salary.min, locale, salary.currency),
    max: formatAmount(salary.max, locale, salary.currency),
  })
  return salary.frequency ? `${range} ${t(`jobDetail.salary.${salary.frequency}`)}` : range
}

/** The posted date as "March 1, 2026" in the current locale (then the fallback, then en-US); unparsable: as sent. */
export function formatPostedDate(value: string, locale: unknown, fallback: unknown): string {
  return formatDateValue(value, locale, fallback, { year: 'numeric', month: 'long', day: 'numeric' }) || value
}

/** Only a web address may become the "Visit Website" link: `javascript:` and other schemes never reach an href. */
export function externalJobUrl(url: string | undefined): string | undefined {
  if (!url) return undefined
  try {
    const parsed = new URL(url.trim())
    return parsed.protocol === 'https:' || parsed.protocol === 'http:' ? parsed.href : undefined
  }
  catch {
    return undefined
  }
}
