// The completion meter of the editor: six sections of equal weight, in the order the tabs show them.
import type { ResumeEditorForm } from './resumeForm'

export const RESUME_SECTIONS = ['personal', 'experience', 'education', 'skills', 'projects', 'gaming'] as const
export type ResumeSection = (typeof RESUME_SECTIONS)[number]

const filled = (value: string) => value.trim() !== ''
const anyFilled = (value: string[] | string) => (Array.isArray(value) ? value.some(filled) : filled(value))

const SECTION_DONE: Record<ResumeSection, (form: ResumeEditorForm) => boolean> = {
  personal: form => filled(form.name) && filled(form.email) && filled(form.summary),
  experience: form => form.experience.length > 0
    && form.experience.every(item => filled(item.title) && filled(item.company) && filled(item.description)),
  education: form => form.education.length > 0 && form.education.every(item => filled(item.degree) && filled(item.school)),
  skills: form => form.skills.length > 0,
  projects: form => form.projects.length > 0 && form.projects.every(item => filled(item.name) && filled(item.description)),
  gaming: form => anyFilled(form.gaming.roles) || anyFilled(form.gaming.genres) || anyFilled(form.gaming.achievements),
}

export interface ResumeCompletion {
  sections: Array<{ id: ResumeSection, done: boolean }>
  completed: number
  total: number
  percent: number
  /** The first incomplete section; none when all are done. */
  next?: ResumeSection
}

export function resumeCompletion(form: ResumeEditorForm): ResumeCompletion {
  const sections = RESUME_SECTIONS.map(id => ({ id, done: SECTION_DONE[id](form) }))
  const completed = sections.filter(section => section.done).length
  const completion: ResumeCompletion = {
    sections, completed, total: sections.length, percent: Math.round((completed / sections.length) * 100),
  }
  const next = sections.find(section => !section.done)
  if (next) completion.next = next.id
  return completion
}
