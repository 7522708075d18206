// What the user is looking at, sent with a chat request so the assistant can answer about it.
import { isRecord } from './coerce'

export type ChatSource = 'chat-page' | 'floating-widget' | (string & {})
export type ChatDomain = 'resume' | 'job_search' | 'interview' | 'portfolio' | 'skills' | 'automation' | 'general'
export type ChatEntityType = 'job' | 'resume' | 'studio' | 'interview_session' | 'automation_run'

export interface ChatEntity {
  type: ChatEntityType
  id: string
  label?: string
}

export interface ChatStateCounts {
  hasResumes: boolean
  resumeCount: number
  hasJobs: boolean
  jobCount: number
  hasStudios: boolean
  studioCount: number
  hasInterviewSessions: boolean
  interviewSessionCount: number
  hasPortfolioProjects: boolean
  portfolioProjectCount: number
}

export interface ChatContext {
  source: ChatSource
  domain: ChatDomain
  route: { path: string, params: Record<string, string>, query: Record<string, string>, name?: string }
  state: ChatStateCounts
  entity?: ChatEntity
}

/** The route as vue-router hands it over; values may be lists or null. */
export interface RouteView {
  path: string
  params?: Record<string, unknown>
  query?: Record<string, unknown>
  name?: unknown
}

/** The shared slots the context reads; each may hold anything, so every member is read defensively. */
export interface ChatWorkspaceState {
  resumes?: unknown
  jobs?: unknown
  currentStudio?: unknown
  interviewSessions?: unknown
  portfolioProjects?: unknown
}

// First match wins, in this order.
const DOMAIN_PREFIXES: ReadonlyArray<[string, ChatDomain]> = [
  ['/resume', 'resume'], ['/jobs', 'job_search'], ['/interview', 'interview'], ['/portfolio', 'portfolio'],
  ['/skills', 'skills'], ['/automation', 'automation'],
]

export function chatDomain(path: string): ChatDomain {
  return DOMAIN_PREFIXES.find(([prefix]) => path.startsWith(prefix))?.[1] ?? 'general'
}

export function chatSource(path: string, given?: string | null): ChatSource {
  if (typeof given === 'string' && given.trim() !== '') return given
  return path.startsWith('/ai/chat') ? 'chat-page' : 'floating-widget'
}

/** Each entry's first non-empty text value (a parameter or query value may be a list). */
export function firstValues(source: Record<string, unknown> | undefined): Record<string, string> {
  const result: Record<string, string> = {}
  for (const [key, raw] of Object.entries(source ?? {})) {
    const values = Array.isArray(raw) ? raw : [raw]
    const first = values.find((value): value is string => typeof value === 'string' && value.trim() !== '')
    if (first !== undefined) result[key] = first
  }
  return result
}

const list = (value: unknown): Record<string, unknown>[] => (Array.isArray(value) ? value.filter(isRecord) : [])
const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '')
const idOf = (record: Record<string, unknown>) => (typeof record.id === 'number' ? String(record.id) : text(record.id))
const findById = (items: unknown, id: string) => list(items).find(item => idOf(item) === id)

/** "{first} at {second}", either part alone when the other is empty, nothing when both are. "at" is fixed English. */
function atLabel(first: string, second: string): string | undefined {
  if (first && second) return `${first} at ${second}`
  return first || second || undefined
}

function jobLabel(jobs: unknown, id: string): string | undefined {
  const job = findById(jobs, id)
  return job ? atLabel(text(job.title), text(job.company)) : undefined
}

function studioLabel(currentStudio: unknown, id: string): string | undefined {
  // The current studio names the focus only when it is that studio, never a stale one from an earlier page.
  if (!isRecord(currentStudio)) return undefined
  const currentId = idOf(currentStudio)
  if (currentId !== '' && currentId !== id) return undefined
  return text(currentStudio.name) || undefined
}

function sessionLabel(sessions: unknown, id: string): string | undefined {
  const session = findById(sessions, id)
  if (!session) return undefined
  const job = isRecord(session.targetJob) ? session.targetJob : {}
  const role = text(session.role) || text(job.title) || text(session.roleType)
  const studio = text(session.studioName) || text(job.company) || text(session.studioId)
  return atLabel(role, studio)
}

const withLabel = (type: ChatEntityType, id: string, label: string | undefined): ChatEntity =>
  (label ? { type, id, label } : { type, id })

/** The focused entity: the first rule that applies. */
export function focusedEntity(path: string, params: Record<string, string>, query: Record<string, string>, state: ChatWorkspaceState): ChatEntity | undefined {
  if (path.startsWith('/jobs/') && params.id) return withLabel('job', params.id, jobLabel(state.jobs, params.id))
  if (path.startsWith('/interview') && query.job) return withLabel('job', query.job, jobLabel(state.jobs, query.job))
  if (path.startsWith('/resume')) {
    const id = params.id ?? query.resumeId
    if (id) return withLabel('resume', id, text(findById(state.resumes, id)?.name) || undefined)
  }
  if (path.startsWith('/studios/') && params.id) return withLabel('studio', params.id, studioLabel(state.currentStudio, params.id))
  if (query.studio) return withLabel('studio', query.studio, studioLabel(state.currentStudio, query.studio))
  if (path.startsWith('/interview/session') && query.id) {
    return withLabel('interview_session', query.id, sessionLabel(state.interviewSessions, query.id))
  }
  if (path.startsWith('/automation/runs/') && params.id) return { type: 'automation_run', id: params.id }
  return undefined
}

function countOf(value: unknown): number {
  if (Array.isArray(value)) return value.length
  // A portfolio record carries its projects as a member.
  if (isRecord(value) && Array.isArray(value.projects)) return value.projects.length
  return 0
}

export function chatStateCounts(state: ChatWorkspaceState): ChatStateCounts {
  const resumeCount = countOf(state.resumes)
  const jobCount = countOf(state.jobs)
  const studioCount = isRecord(state.currentStudio) ? 1 : 0
  const interviewSessionCount = countOf(state.interviewSessions)
  const portfolioProjectCount = countOf(state.portfolioProjects)
  return {
    hasResumes: resumeCount > 0, resumeCount,
    hasJobs: jobCount > 0, jobCount,
    hasStudios: studioCount > 0, studioCount,
    hasInterviewSessions: interviewSessionCount > 0, interviewSessionCount,
    hasPortfolioProjects: portfolioProjectCount > 0, portfolioProjectCount,
  }
}

export function buildChatContext(route: RouteView, state: ChatWorkspaceState, source?: string | null): ChatContext {
  const path = typeof route.path === 'string' ? route.path : '/'
  const params = firstValues(route.params)
  const query = firstValues(route.query)
  const routeView: ChatContext['route'] = { path, params, query }
  if (typeof route.name === 'string' && route.name !== '') routeView.name = route.name
  const context: ChatContext = { source: chatSource(path, source), domain: chatDomain(path), route: routeView, state: chatStateCounts(state) }
  const entity = focusedEntity(path, params, query, state)
  if (entity) context.entity = entity
  return context
}
