// Job sources inside the automation settings: company job boards, their API templates and the gaming portals.
import { asFiniteNumber, asString, isRecord, pickAllowed } from '../../coerce'

export const BOARD_TYPES = ['greenhouse', 'lever', 'recruitee', 'workable', 'ashby', 'smartrecruiters', 'teamtailor', 'workday'] as const
export type BoardType = (typeof BOARD_TYPES)[number]

/** Each party's public postings API; `{token}` is the company's board token. */
export const DEFAULT_BOARD_API_TEMPLATES: Readonly<Record<BoardType, string>> = {
  greenhouse: 'https://boards-api.greenhouse.io/v1/boards/{token}/jobs?content=true',
  lever: 'https://api.lever.co/v0/postings/{token}?mode=json',
  recruitee: 'https://{token}.recruitee.com/api/offers',
  workable: 'https://apply.workable.com/api/v3/accounts/{token}/jobs',
  ashby: 'https://jobs.ashbyhq.com/api/non-user-graphql?organizationSlug={token}',
  smartrecruiters: 'https://api.smartrecruiters.com/v1/companies/{token}/postings',
  teamtailor: 'https://api.teamtailor.com/v1/jobs?filter[company]={token}',
  workday: 'https://{token}.myworkdayjobs.com/wday/cxs/{token}/jobs',
}

export interface GamingPortal {
  id: string
  name: string
  source: string
  enabled: boolean
  fallbackUrl: string
}

export const DEFAULT_GAMING_PORTALS: readonly GamingPortal[] = [
  { id: 'hitmarker', name: 'Hitmarker', enabled: true, fallbackUrl: 'https://hitmarker.net/jobs' },
  { id: 'grackle', name: 'GrackleHQ', enabled: false, fallbackUrl: 'https://gracklehq.com/jobs' },
  { id: 'workwithindies', name: 'Work With Indies', enabled: false, fallbackUrl: 'https://www.workwithindies.com/' },
  { id: 'remotegamejobs', name: 'RemoteGameJobs', enabled: false, fallbackUrl: 'https://remotegamejobs.com/' },
  { id: 'gamesjobsdirect', name: 'GamesJobsDirect', enabled: false, fallbackUrl: 'https://www.gamesjobsdirect.com/' },
  { id: 'pocketgamer', name: 'PocketGamer Jobs', enabled: false, fallbackUrl: 'https://www.pocketgamer.biz/jobs/' },
].map(portal => ({ ...portal, source: portal.id }))

export interface JobProviderSettings {
  providerTimeoutMs: number
  companyBoardResultLimit: number
  gamingBoardResultLimit: number
  unknownLocationLabel: string
  unknownCompanyLabel: string
  greenhouseApiBaseUrl: string
  leverApiBaseUrl: string
  greenhouseMaxPages: number
  leverMaxPages: number
  greenhouseBoards: Array<{ board: string, company: string, enabled: boolean }>
  leverCompanies: Array<{ slug: string, company: string, enabled: boolean }>
  companyBoardApiTemplates: Record<BoardType, string>
  companyBoards: Array<{ name: string, token: string, type: BoardType, enabled: boolean, priority: number }>
  gamingPortals: GamingPortal[]
}

const textOr = (value: unknown, fallback: string) => (typeof value === 'string' ? value : fallback)
const flag = (value: unknown, fallback: boolean) => (typeof value === 'boolean' ? value : fallback)
const records = (value: unknown) => (Array.isArray(value) ? value.filter(isRecord) : [])

// Placeholder addresses from examples and tests must never replace a real portal page.
function usableFallbackUrl(value: unknown): string | undefined {
  const url = asString(value)?.trim()
  if (!url || url.includes('.test') || url.includes('example.com')) return undefined
  return url
}

/** Always the six portals in their order; a received entry matches by id, an unknown id by position. */
export function normalizeGamingPortals(value: unknown): GamingPortal[] {
  const received = Array.isArray(value) ? value : []
  const knownIds = new Set(DEFAULT_GAMING_PORTALS.map(portal => portal.id))
  return DEFAULT_GAMING_PORTALS.map((portal, index) => {
    const byId = received.find(item => isRecord(item) && item.id === portal.id)
    const atPosition = received[index]
    const match = byId ?? (isRecord(atPosition) && !knownIds.has(atPosition.id as string) ? atPosition : undefined)
    if (!isRecord(match)) return { ...portal }
    return {
      id: portal.id,
      name: asString(match.name)?.trim() ?? portal.name,
      source: asString(match.source)?.trim() ?? portal.source,
      enabled: flag(match.enabled, portal.enabled),
      fallbackUrl: usableFallbackUrl(match.fallbackUrl) ?? portal.fallbackUrl,
    }
  })
}

function normalizeTemplates(value: unknown): Record<BoardType, string> {
  const received = isRecord(value) ? value : {}
  const templates = { ...DEFAULT_BOARD_API_TEMPLATES }
  for (const type of BOARD_TYPES) {
    const template = asString(received[type])
    if (template) templates[type] = template
  }
  return templates
}

export function normalizeJobProviders(value: unknown): JobProviderSettings {
  const source = isRecord(value) ? value : {}
  return {
    providerTimeoutMs: asFiniteNumber(source.providerTimeoutMs) ?? 5000,
    companyBoardResultLimit: asFiniteNumber(source.companyBoardResultLimit) ?? 50,
    gamingBoardResultLimit: asFiniteNumber(source.gamingBoardResultLimit) ?? 50,
    unknownLocationLabel: asString(source.unknownLocationLabel) ?? 'Unknown location',
    unknownCompanyLabel: asString(source.unknownCompanyLabel) ?? 'Unknown company',
    greenhouseApiBaseUrl: asString(source.greenhouseApiBaseUrl) ?? 'https://boards-api.greenhouse.io',
    leverApiBaseUrl: asString(source.leverApiBaseUrl) ?? 'https://api.lever.co',
    greenhouseMaxPages: asFiniteNumber(source.greenhouseMaxPages) ?? 5,
    leverMaxPages: asFiniteNumber(source.leverMaxPages) ?? 5,
    greenhouseBoards: records(source.greenhouseBoards).map(item => ({
      board: textOr(item.board, ''), company: textOr(item.company, ''), enabled: flag(item.enabled, false),
    })),
    leverCompanies: records(source.leverCompanies).map(item => ({
      slug: textOr(item.slug, ''), company: textOr(item.company, ''), enabled: flag(item.enabled, false),
    })),
    companyBoardApiTemplates: normalizeTemplates(source.companyBoardApiTemplates),
    companyBoards: records(source.companyBoards).map(item => ({
      name: textOr(item.name, ''),
      token: textOr(item.token, ''),
      type: pickAllowed(item.type, BOARD_TYPES) ?? 'greenhouse',
      enabled: flag(item.enabled, false),
      priority: asFiniteNumber(item.priority) ?? 0,
    })),
    gamingPortals: normalizeGamingPortals(source.gamingPortals),
  }
}
