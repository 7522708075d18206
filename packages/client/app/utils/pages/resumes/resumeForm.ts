// The editor form and its two mappings: a stored résumé into the form, and the form into the update body.
// The update replaces the stored content, so every field the form cannot show rides along unchanged in `kept`
// (and in each item), and goes back with the update; otherwise a save would silently delete it.
import {
  isResumeTemplate, type Resume, type ResumeExperience, type ResumeTemplate,
} from '../../records/resumes/resumeRecord'

export interface ExperienceFormItem {
  title: string
  company: string
  location: string
  startDate: string
  endDate: string
  current: boolean
  description: string
  /** Stored values the form has no field for. */
  achievements: string[]
  technologies: string[]
}

export interface EducationFormItem {
  degree: string
  school: string
  location: string
  graduationDate: string
  gpa: string
  /** The stored field of study, which the form has no field for ("" for a new item). */
  field: string
}

export interface ProjectFormItem {
  name: string
  description: string
  technologies: string[]
  url: string
}

/** A gaming value is a list once read, or the text the user typed. */
export type GamingValue = string[] | string

export interface ResumeEditorForm {
  name: string
  email: string
  phone: string
  location: string
  summary: string
  linkedIn: string
  portfolio: string
  template: ResumeTemplate
  experience: ExperienceFormItem[]
  education: EducationFormItem[]
  skills: string[]
  projects: ProjectFormItem[]
  gaming: { roles: GamingValue, genres: GamingValue, achievements: GamingValue }
  /** Stored résumé-level values the form has no field for. */
  kept: { website: string, github: string, gamingSkills: string[], platforms: string }
}

export function emptyResumeForm(): ResumeEditorForm {
  return {
    name: '', email: '', phone: '', location: '', summary: '', linkedIn: '', portfolio: '', template: 'modern',
    experience: [], education: [], skills: [], projects: [],
    gaming: { roles: [], genres: [], achievements: [] },
    kept: { website: '', github: '', gamingSkills: [], platforms: '' },
  }
}

export const emptyExperienceItem = (): ExperienceFormItem => ({
  title: '', company: '', location: '', startDate: '', endDate: '', current: false, description: '', achievements: [], technologies: [],
})
export const emptyEducationItem = (): EducationFormItem => ({ degree: '', school: '', location: '', graduationDate: '', gpa: '', field: '' })
export const emptyProjectItem = (): ProjectFormItem => ({ name: '', description: '', technologies: [], url: '' })

function splitPieces(value: string | undefined, separator: RegExp): string[] {
  return (value ?? '').split(separator).map(piece => piece.trim()).filter(piece => piece !== '')
}

// Target Roles and Preferred Genres are short names separated by commas; Key Achievements are sentences, which may
// hold commas of their own, so they break only at line breaks and semicolons.
const COMMA = /,/
const ACHIEVEMENT_BREAK = /[;\n]/

export function resumeToForm(resume: Resume): ResumeEditorForm {
  const info = resume.personalInfo ?? {}
  return {
    name: info.name ?? '', email: info.email ?? '', phone: info.phone ?? '', location: info.location ?? '',
    summary: resume.summary ?? '', linkedIn: info.linkedIn ?? '', portfolio: info.portfolio ?? '',
    template: isResumeTemplate(resume.template) ? resume.template : 'modern',
    experience: resume.experience.map((item: ResumeExperience) => ({
      title: item.title, company: item.company, location: item.location ?? '', startDate: item.startDate,
      endDate: item.endDate ?? '', current: !item.endDate, description: item.description ?? '',
      achievements: [...item.achievements], technologies: [...item.technologies],
    })),
    education: resume.education.map(item => ({
      degree: item.degree, school: item.school, location: '', graduationDate: item.year, gpa: item.gpa ?? '', field: item.field,
    })),
    skills: [...(resume.skills?.technical ?? []), ...(resume.skills?.soft ?? [])],
    projects: resume.projects.map(item => ({
      name: item.title, description: item.description, technologies: [...item.technologies], url: item.link ?? '',
    })),
    gaming: {
      roles: splitPieces(resume.gamingExperience?.gameEngines, COMMA),
      genres: splitPieces(resume.gamingExperience?.genres, COMMA),
      achievements: splitPieces(resume.gamingExperience?.shippedTitles, ACHIEVEMENT_BREAK),
    },
    kept: {
      website: info.website ?? '', github: info.github ?? '',
      gamingSkills: [...(resume.skills?.gaming ?? [])], platforms: resume.gamingExperience?.platforms ?? '',
    },
  }
}

/** A typed gaming text split into its pieces; a list is used unchanged. */
export function gamingPieces(value: GamingValue, separator: 'comma' | 'achievement'): string[] {
  if (Array.isArray(value)) return value
  return splitPieces(value, separator === 'comma' ? COMMA : ACHIEVEMENT_BREAK)
}

type Body = Record<string, unknown>

/** Copies the members whose text is non-empty (as typed). */
function nonEmpty(source: Record<string, string>): Record<string, string> {
  return Object.fromEntries(Object.entries(source).filter(([, value]) => value !== ''))
}

function withList(target: Body, key: string, list: string[]): Body {
  if (list.length > 0) target[key] = list
  return target
}

/** The update body: each top-level member only when non-empty; the résumé's own name is never part of it. */
export function formToUpdateBody(form: ResumeEditorForm): Body {
  const body: Body = {}
  const personalInfo = nonEmpty({
    name: form.name, email: form.email, phone: form.phone, location: form.location, linkedIn: form.linkedIn,
    portfolio: form.portfolio, website: form.kept.website, github: form.kept.github,
  })
  if (Object.keys(personalInfo).length > 0) body.personalInfo = personalInfo
  if (form.summary !== '') body.summary = form.summary
  if (isResumeTemplate(form.template)) body.template = form.template
  if (form.experience.length > 0) {
    body.experience = form.experience.map((item) => {
      const out: Body = { title: item.title, company: item.company, startDate: item.startDate }
      if (!item.current && item.endDate !== '') out.endDate = item.endDate
      Object.assign(out, nonEmpty({ location: item.location, description: item.description }))
      withList(out, 'achievements', item.achievements)
      return withList(out, 'technologies', item.technologies)
    })
  }
  if (form.education.length > 0) {
    body.education = form.education.map(item => ({
      degree: item.degree, school: item.school, field: item.field, year: item.graduationDate,
      ...nonEmpty({ gpa: item.gpa }),
    }))
  }
  const skills = withList(withList({}, 'technical', form.skills), 'gaming', form.kept.gamingSkills)
  if (Object.keys(skills).length > 0) body.skills = skills
  if (form.projects.length > 0) {
    body.projects = form.projects.map((item) => {
      const out: Body = { title: item.name, description: item.description }
      withList(out, 'technologies', item.technologies)
      if (item.url !== '') out.link = item.url
      return out
    })
  }
  const gaming = nonEmpty({
    gameEngines: gamingPieces(form.gaming.roles, 'comma').join(', '),
    genres: gamingPieces(form.gaming.genres, 'comma').join(', '),
    shippedTitles: gamingPieces(form.gaming.achievements, 'achievement').join('; '),
    platforms: form.kept.platforms,
  })
  if (Object.keys(gaming).length > 0) body.gamingExperience = gaming
  return body
}

/**
 * The whole stored content of a résumé as an update body, for an update that changes nothing else (setting the
 * default): the update replaces the content, so it must carry all of it.
 */
export function resumeContentBody(resume: Resume): Body {
  const body: Body = {
    template: resume.template,
    experience: resume.experience, education: resume.education, projects: resume.projects,
  }
  if (resume.personalInfo) body.personalInfo = resume.personalInfo
  if (resume.summary) body.summary = resume.summary
  if (resume.skills) body.skills = resume.skills
  if (resume.gamingExperience) body.gamingExperience = resume.gamingExperience
  return body
}
