// The user profile as the client reads it from GET/PUT /api/user/profile.
import { asBoolean, asFiniteNumber, asString, asStringArray, filterAllowed, isRecord, pickAllowed } from '../../coerce'

export const EXPERIENCE_LEVELS = ['entry', 'junior', 'mid', 'senior', 'lead', 'principal', 'director'] as const
export const SPECIALIZATIONS = [
  'game-programming', 'gameplay-programming', 'engine-programming', 'graphics-programming', 'ai-programming',
  'ui-programming', 'network-programming', 'tools-programming', 'game-design', 'level-design', 'narrative-design',
  'systems-design', 'ui-ux-design', '3d-art', '2d-art', 'concept-art', 'character-art', 'environment-art', 'vfx-art',
  'animation', 'rigging', 'technical-art', 'audio-design', 'sound-engineering', 'music-composition',
  'quality-assurance', 'production', 'project-management', 'marketing', 'community-management',
  'business-development', 'data-analytics',
] as const
export const REMOTE_PREFERENCES = ['onsite', 'hybrid', 'remote', 'flexible'] as const

export interface ShippedTitle {
  name: string
  platforms: string[]
  releaseDate?: string
  role: string
  teamSize?: number
}

export interface GamingExperience {
  yearsInGaming?: number
  experienceLevel?: (typeof EXPERIENCE_LEVELS)[number]
  specializations?: Array<(typeof SPECIALIZATIONS)[number]>
  gameEngines?: string[]
  platforms?: string[]
  genres?: string[]
  shippedTitles?: ShippedTitle[]
}

export interface CareerGoals {
  desiredRoles?: string[]
  preferredCompanySize?: string[]
  preferredLocations?: string[]
  willingToRelocate?: boolean
  remotePreference?: (typeof REMOTE_PREFERENCES)[number]
  salaryRange?: { min: number, max: number, currency?: string }
}

export interface UserProfile {
  id: string
  name: string
  email?: string
  phone?: string
  location?: string
  website?: string
  linkedin?: string
  github?: string
  summary?: string
  currentRole?: string
  currentCompany?: string
  yearsExperience?: number
  technicalSkills: string[]
  softSkills: string[]
  gamingExperience: GamingExperience
  careerGoals: CareerGoals
}

const OPTIONAL_TEXT = ['email', 'phone', 'location', 'website', 'linkedin', 'github', 'summary', 'currentRole', 'currentCompany'] as const

function normalizeShippedTitle(item: Record<string, unknown>): ShippedTitle {
  const title: ShippedTitle = {
    name: typeof item.name === 'string' ? item.name : '',
    platforms: asStringArray(item.platforms),
    role: typeof item.role === 'string' ? item.role : '',
  }
  const releaseDate = asString(item.releaseDate)
  if (releaseDate) title.releaseDate = releaseDate
  const teamSize = asFiniteNumber(item.teamSize)
  if (teamSize !== undefined) title.teamSize = teamSize
  return title
}

function normalizeGamingExperience(value: unknown): GamingExperience {
  if (!isRecord(value)) return {}
  const experience: GamingExperience = {}
  const years = asFiniteNumber(value.yearsInGaming)
  if (years !== undefined) experience.yearsInGaming = years
  const level = pickAllowed(value.experienceLevel, EXPERIENCE_LEVELS)
  if (level) experience.experienceLevel = level
  if (Array.isArray(value.specializations)) experience.specializations = filterAllowed(value.specializations, SPECIALIZATIONS)
  for (const field of ['gameEngines', 'platforms', 'genres'] as const) {
    if (Array.isArray(value[field])) experience[field] = asStringArray(value[field])
  }
  if (Array.isArray(value.shippedTitles)) experience.shippedTitles = value.shippedTitles.filter(isRecord).map(normalizeShippedTitle)
  return experience
}

function normalizeCareerGoals(value: unknown): CareerGoals {
  if (!isRecord(value)) return {}
  const goals: CareerGoals = {}
  for (const field of ['desiredRoles', 'preferredCompanySize', 'preferredLocations'] as const) {
    if (Array.isArray(value[field])) goals[field] = asStringArray(value[field])
  }
  const relocate = asBoolean(value.willingToRelocate)
  if (relocate !== undefined) goals.willingToRelocate = relocate
  const remote = pickAllowed(value.remotePreference, REMOTE_PREFERENCES)
  if (remote) goals.remotePreference = remote
  if (isRecord(value.salaryRange)) {
    const min = asFiniteNumber(value.salaryRange.min)
    const max = asFiniteNumber(value.salaryRange.max)
    if (min !== undefined && max !== undefined) {
      goals.salaryRange = { min, max }
      const currency = asString(value.salaryRange.currency)
      if (currency) goals.salaryRange.currency = currency
    }
  }
  return goals
}

/** The normalised profile, or undefined when the body is not a record. */
export function normalizeUserProfile(body: unknown): UserProfile | undefined {
  if (!isRecord(body)) return undefined
  const profile: UserProfile = {
    id: asString(body.id) ?? 'default',
    name: typeof body.name === 'string' ? body.name : '',
    technicalSkills: asStringArray(body.technicalSkills),
    softSkills: asStringArray(body.softSkills),
    gamingExperience: normalizeGamingExperience(body.gamingExperience),
    careerGoals: normalizeCareerGoals(body.careerGoals),
  }
  for (const field of OPTIONAL_TEXT) {
    const text = asString(body[field])
    if (text) profile[field] = text
  }
  const years = asFiniteNumber(body.yearsExperience)
  if (years !== undefined) profile.yearsExperience = years
  return profile
}
