// The résumé record as the client holds it: the reader of the stack's answers, the eight templates and their labels.
import { asBoolean, asString, asStringArray, isRecord, type JsonRecord } from '../../coerce'

export const RESUME_TEMPLATES = [
  'modern', 'classic', 'creative', 'minimal', 'google-xyz', 'gaming', 'executive', 'technical',
] as const
export type ResumeTemplate = (typeof RESUME_TEMPLATES)[number]
export const DEFAULT_RESUME_TEMPLATE: ResumeTemplate = 'modern'

/** Catalogue keys of the template labels, one per template (the order of every template select). */
export const RESUME_TEMPLATE_LABEL_KEYS: Readonly<Record<ResumeTemplate, string>> = {
  'modern': 'resumePage.createModal.templates.modern',
  'classic': 'resumePage.createModal.templates.classic',
  'creative': 'resumePage.createModal.templates.creative',
  'minimal': 'resumePage.createModal.templates.minimal',
  'google-xyz': 'resumePage.createModal.templates.googleXyz',
  'gaming': 'resumePage.createModal.templates.gaming',
  'executive': 'resumePage.createModal.templates.executive',
  'technical': 'resumePage.createModal.templates.technical',
}

export interface ResumePersonalInfo {
  name?: string
  email?: string
  phone?: string
  location?: string
  website?: string
  linkedIn?: string
  github?: string
  portfolio?: string
}

export interface ResumeExperience {
  title: string
  company: string
  startDate: string
  endDate?: string
  location?: string
  description?: string
  achievements: string[]
  technologies: string[]
}

export interface ResumeEducation {
  degree: string
  field: string
  school: string
  year: string
  gpa?: string
}

export interface ResumeProject {
  title: string
  description: string
  technologies: string[]
  link?: string
}

export interface ResumeSkills {
  technical: string[]
  soft: string[]
  gaming: string[]
}

export interface ResumeGamingExperience {
  gameEngines?: string
  platforms?: string
  genres?: string
  shippedTitles?: string
}

export interface Resume {
  id?: string
  name?: string
  summary?: string
  template: ResumeTemplate
  theme: 'light' | 'dark'
  isDefault?: boolean
  personalInfo?: ResumePersonalInfo
  experience: ResumeExperience[]
  education: ResumeEducation[]
  projects: ResumeProject[]
  skills?: ResumeSkills
  gamingExperience?: ResumeGamingExperience
}

export function isResumeTemplate(value: unknown): value is ResumeTemplate {
  return typeof value === 'string' && (RESUME_TEMPLATES as readonly string[]).includes(value)
}

export function readResumeTemplate(value: unknown): ResumeTemplate {
  return isResumeTemplate(value) ? value : DEFAULT_RESUME_TEMPLATE
}

/** An empty value reads as the default template's label, a listed one as its label, anything else as itself. */
export function resumeTemplateLabel(value: string | null | undefined, t: (key: string) => string): string {
  if (!value) return t(RESUME_TEMPLATE_LABEL_KEYS[DEFAULT_RESUME_TEMPLATE])
  return isResumeTemplate(value) ? t(RESUME_TEMPLATE_LABEL_KEYS[value]) : value
}

/** Copies the text members that are present; absent and blank ones stay out of the result. */
function texts<K extends string>(source: JsonRecord, keys: readonly K[]): Partial<Record<K, string>> {
  const out: Partial<Record<K, string>> = {}
  for (const key of keys) {
    const value = asString(source[key])
    if (value !== undefined) out[key] = value
  }
  return out
}

const PERSONAL_KEYS = ['name', 'email', 'phone', 'location', 'website', 'linkedIn', 'github', 'portfolio'] as const
const GAMING_KEYS = ['gameEngines', 'platforms', 'genres', 'shippedTitles'] as const

function readExperience(item: unknown): ResumeExperience | undefined {
  if (!isRecord(item)) return undefined
  const title = asString(item.title), company = asString(item.company), startDate = asString(item.startDate)
  if (!title || !company || !startDate) return undefined
  return {
    title, company, startDate,
    ...texts(item, ['endDate', 'location', 'description'] as const),
    achievements: asStringArray(item.achievements),
    technologies: asStringArray(item.technologies),
  }
}

function readEducation(item: unknown): ResumeEducation | undefined {
  if (!isRecord(item)) return undefined
  const degree = asString(item.degree), field = asString(item.field), school = asString(item.school), year = asString(item.year)
  if (!degree || !field || !school || !year) return undefined
  return { degree, field, school, year, ...texts(item, ['gpa'] as const) }
}

function readProject(item: unknown): ResumeProject | undefined {
  if (!isRecord(item)) return undefined
  const title = asString(item.title), description = asString(item.description)
  if (!title || !description) return undefined
  return { title, description, technologies: asStringArray(item.technologies), ...texts(item, ['link'] as const) }
}

function readList<T>(value: unknown, read: (item: unknown) => T | undefined): T[] {
  if (!Array.isArray(value)) return []
  return value.map(read).filter((item): item is T => item !== undefined)
}

/** A résumé from a stack answer; a value that is not an object reads as nothing. */
export function readResume(value: unknown): Resume | undefined {
  if (!isRecord(value)) return undefined
  const resume: Resume = {
    ...texts(value, ['id', 'name', 'summary'] as const),
    template: readResumeTemplate(value.template),
    theme: value.theme === 'dark' ? 'dark' : 'light',
    experience: readList(value.experience, readExperience),
    education: readList(value.education, readEducation),
    projects: readList(value.projects, readProject),
  }
  const isDefault = asBoolean(value.isDefault)
  if (isDefault !== undefined) resume.isDefault = isDefault
  if (isRecord(value.personalInfo)) resume.personalInfo = texts(value.personalInfo, PERSONAL_KEYS)
  if (isRecord(value.skills)) {
    resume.skills = {
      technical: asStringArray(value.skills.technical),
      soft: asStringArray(value.skills.soft),
      gaming: asStringArray(value.skills.gaming),
    }
  }
  if (isRecord(value.gamingExperience)) resume.gamingExperience = texts(value.gamingExperience, GAMING_KEYS)
  return resume
}

/** A list answer: the résumés that read; a non-list reads as an empty list. */
export function readResumeList(value: unknown): Resume[] {
  return readList(value, readResume)
}
