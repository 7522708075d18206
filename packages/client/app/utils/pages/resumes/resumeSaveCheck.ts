// The check a save passes before anything is sent: the first failing rule names its catalogue text.
import type { ExperienceFormItem, ResumeEditorForm } from './resumeForm'

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/
// What the month pickers give, or a bare year (imports and older records).
const DATE = /^(\d{4})(?:-(0[1-9]|1[0-2]))?$/

/** A date as a comparable month number; `edge` says where in a bare year it falls. */
function monthIndex(value: string, edge: 'start' | 'end'): number | undefined {
  const match = DATE.exec(value.trim())
  if (!match) return undefined
  const month = match[2] ? Number(match[2]) : edge === 'start' ? 1 : 12
  return Number(match[1]) * 12 + month - 1
}

export function isResumeDate(value: string): boolean {
  return DATE.test(value.trim())
}

const short = (value: string, min: number) => value.trim().length < min

function experienceDatesValid(item: ExperienceFormItem): boolean {
  const start = monthIndex(item.startDate, 'start')
  if (start === undefined) return false
  if (item.current) return true
  const end = monthIndex(item.endDate, 'end')
  return end !== undefined && end >= start
}

/** The catalogue key of the first failing rule, or undefined when the form may be saved. */
export function resumeSaveProblem(form: ResumeEditorForm): string | undefined {
  const key = (name: string) => `resumePage.validation.${name}`
  if (short(form.name, 2)) return key('name')
  if (!EMAIL.test(form.email.trim())) return key('email')
  if (short(form.summary, 50)) return key('summary')
  if (form.experience.some(item => short(item.title, 2) || short(item.company, 2) || short(item.description, 20) || !experienceDatesValid(item))) {
    return key('experience')
  }
  if (form.education.some(item => short(item.degree, 2) || short(item.school, 2))) return key('education')
  if (form.education.some(item => !isResumeDate(item.graduationDate))) return key('educationDate')
  if (form.projects.some(item => short(item.name, 2) || short(item.description, 20))) return key('projects')
  return undefined
}

const PHONE = /^[+\d()\-\s]{7,20}$/

/** The personal form's visual mark for the phone; the save check does not block on it. */
export function isPlausiblePhone(value: string): boolean {
  return PHONE.test(value)
}
