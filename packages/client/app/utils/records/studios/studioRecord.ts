// The studio record as every page sees it: each studio the stack sends passes through `normalizeStudio`, field by
// field; members the client does not read (careers page, origin, timestamps) are left behind.
import { asBoolean, asFiniteNumber, asString, asStringArray, isRecord, pickAllowed } from '../../coerce'
import { readEnrichment, type JobEnrichment } from '../jobs/jobRecord'

export const STUDIO_CATEGORIES = ['AAA', 'Indie', 'Mobile', 'VR/AR', 'Platform', 'Esports', 'International'] as const
export type StudioCategory = (typeof STUDIO_CATEGORIES)[number]

export interface StudioCulture {
  values: string[]
  workStyle: string
  environment?: string
}

export interface Studio {
  id: string
  name: string
  logo?: string
  website?: string
  location: string
  size: string
  type: string
  founded?: number
  description?: string
  games: string[]
  technologies: string[]
  commonRoles: string[]
  benefits: string[]
  culture: StudioCulture
  interviewStyle?: string
  remoteWork?: boolean
  category?: StudioCategory
  region?: string
  enrichment?: JobEnrichment
}

/** The id and name are what the chat context names a studio by. */
export type StudioSummary = Pick<Studio, 'id' | 'name'>

const plainString = (value: unknown): string => (typeof value === 'string' ? value : '')

function readCulture(value: unknown): StudioCulture {
  if (!isRecord(value)) return { values: [], workStyle: '' }
  const environment = asString(value.environment)
  return {
    values: asStringArray(value.values),
    workStyle: plainString(value.workStyle),
    ...(environment === undefined ? {} : { environment }),
  }
}

/** The studio, or undefined when it lacks a non-blank id or name. A `data` envelope is unwrapped. */
export function normalizeStudio(body: unknown): Studio | undefined {
  const record = isRecord(body) && isRecord(body.data) ? body.data : body
  if (!isRecord(record)) return undefined
  const id = asString(record.id)?.trim()
  const name = asString(record.name)?.trim()
  if (id === undefined || name === undefined) return undefined
  const optional = {
    logo: asString(record.logo),
    website: asString(record.website),
    founded: asFiniteNumber(record.founded),
    description: asString(record.description),
    interviewStyle: asString(record.interviewStyle),
    remoteWork: asBoolean(record.remoteWork),
    category: pickAllowed(record.category, STUDIO_CATEGORIES),
    region: asString(record.region),
    enrichment: readEnrichment(record.enrichment),
  }
  const studio: Studio = {
    id,
    name,
    location: plainString(record.location),
    size: plainString(record.size),
    type: plainString(record.type),
    games: asStringArray(record.games),
    technologies: asStringArray(record.technologies),
    commonRoles: asStringArray(record.commonRoles),
    benefits: asStringArray(record.benefits),
    culture: readCulture(record.culture),
  }
  for (const [key, value] of Object.entries(optional)) {
    if (value !== undefined) Object.assign(studio, { [key]: value })
  }
  return studio
}

/** Every studio of a list that normalises; anything else gives an empty list. */
export function readStudioList(body: unknown): Studio[] {
  if (!Array.isArray(body)) return []
  return body.flatMap((item) => {
    const studio = normalizeStudio(item)
    return studio ? [studio] : []
  })
}

/** A studio with a non-blank id and name; undefined otherwise. */
export function readStudioSummary(body: unknown): StudioSummary | undefined {
  const studio = normalizeStudio(body)
  return studio ? { id: studio.id, name: studio.name } : undefined
}

export interface StudioTechnologyCount { name: string, count: number }

export interface StudioAnalytics {
  totalStudios: number
  byType: Record<string, number>
  bySize: Record<string, number>
  remoteWorkStudios: number
  topTechnologies: StudioTechnologyCount[]
}

// Only numeric members; a null prototype so a bucket named like an object member stays a plain bucket.
function readCounts(value: unknown): Record<string, number> {
  const counts: Record<string, number> = Object.create(null)
  if (!isRecord(value)) return counts
  for (const [name, count] of Object.entries(value)) {
    const number = asFiniteNumber(count)
    if (number !== undefined) counts[name] = number
  }
  return counts
}

/** The directory's figures; a non-object gives none. */
export function readStudioAnalytics(body: unknown): StudioAnalytics | undefined {
  if (!isRecord(body)) return undefined
  const topTechnologies = (Array.isArray(body.topTechnologies) ? body.topTechnologies : []).flatMap((entry) => {
    if (!isRecord(entry) || typeof entry.name !== 'string' || entry.name === '') return []
    return [{ name: entry.name, count: asFiniteNumber(entry.count) ?? 0 }]
  })
  return {
    totalStudios: asFiniteNumber(body.totalStudios) ?? 0,
    byType: readCounts(body.byType),
    bySize: readCounts(body.bySize),
    remoteWorkStudios: asFiniteNumber(body.remoteWorkStudios) ?? 0,
    topTechnologies,
  }
}
