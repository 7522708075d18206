// The portfolio as the client holds it: the reader of the stack's answers and the four export templates.
import { asBoolean, asFiniteNumber, asString, asStringArray, isRecord } from '../../coerce'

/** Export templates in select order; the first is the default. */
export const PORTFOLIO_TEMPLATES = ['modern', 'gaming', 'minimal', 'showcase'] as const
export type PortfolioTemplate = (typeof PORTFOLIO_TEMPLATES)[number]
export const DEFAULT_PORTFOLIO_TEMPLATE: PortfolioTemplate = 'modern'

export interface PortfolioMetadata {
  author?: string
  title?: string
  description?: string
  bio?: string
  email?: string
  website?: string
  social?: Record<string, string>
}

export interface PortfolioProject {
  id?: string
  portfolioId?: string
  title: string
  description: string
  image?: string
  liveUrl?: string
  githubUrl?: string
  role?: string
  technologies: string[]
  tags: string[]
  platforms: string[]
  engines: string[]
  featured?: boolean
  sortOrder?: number
}

export interface Portfolio {
  id?: string
  metadata: PortfolioMetadata
  projects: PortfolioProject[]
  createdAt?: string
  updatedAt?: string
}

function readSocial(value: unknown): Record<string, string> | undefined {
  if (!isRecord(value)) return undefined
  return Object.fromEntries(Object.entries(value).filter((entry): entry is [string, string] => typeof entry[1] === 'string'))
}

function readMetadata(value: unknown): PortfolioMetadata {
  if (!isRecord(value)) return {}
  const metadata: PortfolioMetadata = {}
  for (const name of ['author', 'title', 'description', 'bio', 'email', 'website'] as const) {
    const text = asString(value[name])
    if (text !== undefined) metadata[name] = text
  }
  const social = readSocial(value.social)
  if (social) metadata.social = social
  return metadata
}

/** A project, or nothing when it lacks its title or description. */
export function readPortfolioProject(value: unknown): PortfolioProject | undefined {
  if (!isRecord(value)) return undefined
  const title = asString(value.title)
  const description = asString(value.description)
  if (title === undefined || description === undefined) return undefined
  const project: PortfolioProject = {
    title, description,
    technologies: asStringArray(value.technologies),
    tags: asStringArray(value.tags),
    platforms: asStringArray(value.platforms),
    engines: asStringArray(value.engines),
  }
  for (const name of ['id', 'portfolioId', 'image', 'liveUrl', 'githubUrl', 'role'] as const) {
    const text = asString(value[name])
    if (text !== undefined) project[name] = text
  }
  const featured = asBoolean(value.featured)
  if (featured !== undefined) project.featured = featured
  const sortOrder = asFiniteNumber(value.sortOrder)
  if (sortOrder !== undefined) project.sortOrder = sortOrder
  return project
}

/** Any record reads as a portfolio (invalid projects dropped, order kept); anything else is nothing. */
export function readPortfolio(value: unknown): Portfolio | undefined {
  if (!isRecord(value)) return undefined
  const portfolio: Portfolio = {
    metadata: readMetadata(value.metadata),
    projects: Array.isArray(value.projects)
      ? value.projects.map(readPortfolioProject).filter((project): project is PortfolioProject => project !== undefined)
      : [],
  }
  for (const name of ['id', 'createdAt', 'updatedAt'] as const) {
    const text = asString(value[name])
    if (text !== undefined) portfolio[name] = text
  }
  return portfolio
}

export function isPortfolioTemplate(value: unknown): value is PortfolioTemplate {
  return typeof value === 'string' && (PORTFOLIO_TEMPLATES as readonly string[]).includes(value)
}

/** The stack's answer to an upload or an address import. */
export interface PortfolioMedia {
  id: string
  url: string
  width?: number
  height?: number
}

export function readPortfolioMedia(value: unknown): PortfolioMedia | undefined {
  if (!isRecord(value)) return undefined
  const id = asString(value.id)
  const url = asString(value.url)
  if (id === undefined || url === undefined) return undefined
  return { id, url, width: asFiniteNumber(value.width), height: asFiniteNumber(value.height) }
}
