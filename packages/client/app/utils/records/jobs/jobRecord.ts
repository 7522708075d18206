// The job record as every page sees it: each job the stack sends passes through `normalizeJob`, field by field.
// Beside the posting's own fields a job carries, when the stack sends them, the latest résumé match (score, its
// breakdown and reasons) and `closedAt` for a kept posting that has left its board. Nothing else is carried.
import {
  asBoolean, asFiniteNumber, asString, asStringArray, filterAllowed, isRecord, pickAllowed, type JsonRecord,
} from '../../coerce'
import {
  GAME_GENRES, GAME_PLATFORMS, JOB_EXPERIENCE_LEVELS, JOB_STUDIO_TYPES, JOB_TYPES,
  type GameGenre, type GamePlatform, type JobExperienceLevel, type JobStudioType, type JobType,
} from './jobMarket'

export const SALARY_FREQUENCIES = ['yearly', 'monthly', 'hourly'] as const
export type SalaryFrequency = (typeof SALARY_FREQUENCIES)[number]

export interface JobSalary {
  min: number
  max: number
  currency?: string
  frequency?: SalaryFrequency
}

export const ENRICHMENT_PROVIDERS = ['gemini', 'claude', 'openai', 'huggingface', 'local'] as const

export interface JobEnrichment {
  summary: string
  hiringSignals: string[]
  interviewFocusAreas: string[]
  candidatePitchAngles: string[]
  provider?: (typeof ENRICHMENT_PROVIDERS)[number]
  model?: string
  updatedAt?: string
}

export interface JobMatchBreakdown {
  skills: number
  experience: number
  location: number
}

export interface Job {
  id: string
  title: string
  company: string
  location: string
  remote: boolean
  hybrid?: boolean
  salary?: string | JobSalary
  description?: string
  requirements: string[]
  technologies: string[]
  experienceLevel?: JobExperienceLevel
  type: JobType
  postedDate: string
  url?: string
  source?: string
  featured?: boolean
  tags: string[]
  companyLogo?: string
  applicationUrl?: string
  contentHash?: string
  studioType?: JobStudioType
  gameGenres: GameGenre[]
  platforms: GamePlatform[]
  gamingRelevance?: number
  enrichment?: JobEnrichment
  matchScore?: number
  matchBreakdown?: JobMatchBreakdown
  matchedSkills?: string[]
  missingSkills?: string[]
  matchExplanation?: string
  closedAt?: string
}

const ENRICHMENT_LIST_LIMIT = 4

/** A percentage: finite, clamped to 0–100 and rounded. */
export function readPercent(value: unknown): number | undefined {
  const number = asFiniteNumber(value)
  return number === undefined ? undefined : Math.round(Math.min(100, Math.max(0, number)))
}

function readSalary(value: unknown): string | JobSalary | undefined {
  if (typeof value === 'string') return value
  if (!isRecord(value)) return undefined
  const min = asFiniteNumber(value.min)
  const max = asFiniteNumber(value.max)
  if (min === undefined || max === undefined) return undefined
  return withDefined({ min, max, currency: asString(value.currency), frequency: pickAllowed(value.frequency, SALARY_FREQUENCIES) })
}

export function readEnrichment(value: unknown): JobEnrichment | undefined {
  if (!isRecord(value)) return undefined
  const summary = asString(value.summary)
  if (summary === undefined) return undefined
  const list = (items: unknown) => asStringArray(items).slice(0, ENRICHMENT_LIST_LIMIT)
  return withDefined({
    summary,
    hiringSignals: list(value.hiringSignals),
    interviewFocusAreas: list(value.interviewFocusAreas),
    candidatePitchAngles: list(value.candidatePitchAngles),
    provider: pickAllowed(value.provider, ENRICHMENT_PROVIDERS),
    model: asString(value.model),
    updatedAt: asString(value.updatedAt),
  })
}

/** All three parts or none: a partial breakdown would draw empty bars as zero. */
function readBreakdown(value: unknown): JobMatchBreakdown | undefined {
  if (!isRecord(value)) return undefined
  const skills = readPercent(value.skills)
  const experience = readPercent(value.experience)
  const location = readPercent(value.location)
  if (skills === undefined || experience === undefined || location === undefined) return undefined
  return { skills, experience, location }
}

const optionalList = (value: unknown) => (Array.isArray(value) ? asStringArray(value) : undefined)

function withDefined<T extends object>(record: T): T {
  for (const key of Object.keys(record) as Array<keyof T>) if (record[key] === undefined) delete record[key]
  return record
}

/** The job, or undefined when the value is not a record or lacks `id`, `title`, `company` or `location`. */
export function normalizeJob(value: unknown, now: () => Date = () => new Date()): Job | undefined {
  if (!isRecord(value)) return undefined
  const id = asString(value.id)
  const title = asString(value.title)
  const company = asString(value.company)
  const location = asString(value.location)
  if (id === undefined || title === undefined || company === undefined || location === undefined) return undefined
  return withDefined<Job>({
    id, title, company, location,
    remote: asBoolean(value.remote) ?? false,
    hybrid: asBoolean(value.hybrid),
    salary: readSalary(value.salary),
    description: asString(value.description),
    requirements: asStringArray(value.requirements),
    technologies: asStringArray(value.technologies),
    experienceLevel: pickAllowed(value.experienceLevel, JOB_EXPERIENCE_LEVELS),
    type: pickAllowed(value.type, JOB_TYPES) ?? 'full-time',
    postedDate: asString(value.postedDate) ?? now().toISOString(),
    url: asString(value.url),
    source: asString(value.source),
    featured: asBoolean(value.featured),
    tags: asStringArray(value.tags),
    companyLogo: asString(value.companyLogo),
    applicationUrl: asString(value.applicationUrl),
    contentHash: asString(value.contentHash),
    studioType: pickAllowed(value.studioType, JOB_STUDIO_TYPES),
    gameGenres: filterAllowed(value.gameGenres, GAME_GENRES),
    platforms: filterAllowed(value.platforms, GAME_PLATFORMS),
    gamingRelevance: asFiniteNumber(value.gamingRelevance),
    enrichment: readEnrichment(value.enrichment),
    matchScore: readPercent(value.matchScore),
    matchBreakdown: readBreakdown(value.matchBreakdown),
    matchedSkills: optionalList(value.matchedSkills),
    missingSkills: optionalList(value.missingSkills),
    matchExplanation: asString(value.matchExplanation),
    closedAt: asString(value.closedAt),
  })
}

/** The valid jobs of a list, in order; anything but a list gives none. */
export function normalizeJobs(items: unknown): Job[] {
  if (!Array.isArray(items)) return []
  return items.map(item => normalizeJob(item)).filter((job): job is Job => job !== undefined)
}

/** A list answer: a bare list, or a record holding the list under `member`; anything else is empty. */
export function readJobList(body: unknown, member: 'jobs' | 'recommendations'): Job[] {
  if (Array.isArray(body)) return normalizeJobs(body)
  return isRecord(body) ? normalizeJobs(body[member]) : []
}

/** Saved jobs and applications: records each carrying `job`; other items and invalid jobs are skipped. */
export function readWrappedJobs(body: unknown): Job[] {
  if (!Array.isArray(body)) return []
  return body
    .map(item => (isRecord(item) ? normalizeJob((item as JsonRecord).job) : undefined))
    .filter((job): job is Job => job !== undefined)
}
