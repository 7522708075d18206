// The automation hub: its sections, the figures it reads from the dashboard statistics, and the workflow cards in
// the order the next-step guidance suggests, with the card the pipeline points at marked as primary.
import { asFiniteNumber, isRecord } from '../../coerce'
import { ROUTE_PATHS } from '../../shell/routePaths'
import type { Guidance, GuidanceActionId, GuidanceStats } from '../dashboard/guidance'
import type { PipelineCounts } from '../dashboard/pipeline'
import type { Capability } from '../../records/runs/capabilityAudit'
import type { WorkspaceSection } from './workspaceSections'

export const HUB_SECTIONS: readonly WorkspaceSection[] = [
  { id: 'overview', labelKey: 'automationHub.sections.overview.label', descriptionKey: 'automationHub.sections.overview.description', iconName: 'IconInfoCircle' },
  { id: 'readiness', labelKey: 'automationHub.sections.readiness.label', descriptionKey: 'automationHub.sections.readiness.description', iconName: 'IconCheckCircle' },
  { id: 'workflows', labelKey: 'automationHub.sections.workflows.label', descriptionKey: 'automationHub.sections.workflows.description', iconName: 'IconBolt' },
]

export interface HubFigures {
  totalRuns: number
  todayRuns: number
  successRate: number
  successfulRuns: number
  savedJobs: number
  appliedJobs: number
  resumeCount: number
  coverLetterCount: number
  mappedSkills: number
  xp: number
  profileCompleteness: number
  portfolioProjectCount: number
  interviewSessions: number
}

function figure(body: unknown, group: string, field: string): number {
  if (!isRecord(body) || !isRecord(body[group])) return 0
  return asFiniteNumber(body[group][field]) ?? 0
}

/** The figures the hub reads from the dashboard statistics; absent numbers count as 0. */
export function hubFigures(stats: unknown): HubFigures {
  return {
    totalRuns: figure(stats, 'automation', 'totalRuns'),
    todayRuns: figure(stats, 'automation', 'todayRuns'),
    successRate: figure(stats, 'automation', 'successRate'),
    successfulRuns: figure(stats, 'automation', 'successfulRuns'),
    savedJobs: figure(stats, 'jobs', 'saved'),
    appliedJobs: figure(stats, 'jobs', 'applied'),
    resumeCount: figure(stats, 'resumes', 'count'),
    coverLetterCount: figure(stats, 'coverLetters', 'count'),
    mappedSkills: figure(stats, 'skills', 'mappedCount'),
    xp: figure(stats, 'gamification', 'xp'),
    profileCompleteness: figure(stats, 'profile', 'completeness'),
    portfolioProjectCount: figure(stats, 'portfolio', 'projectCount'),
    interviewSessions: figure(stats, 'interviews', 'totalSessions'),
  }
}

export const hubGuidanceStats = (f: HubFigures): GuidanceStats => ({
  profile: { completeness: f.profileCompleteness },
  jobs: { saved: f.savedJobs, applied: f.appliedJobs },
  resumes: { count: f.resumeCount },
  coverLetters: { count: f.coverLetterCount },
  portfolio: { projectCount: f.portfolioProjectCount },
  interviews: { totalSessions: f.interviewSessions },
})

export const hubPipelineCounts = (f: HubFigures): PipelineCounts => ({
  savedJobs: f.savedJobs,
  appliedJobs: f.appliedJobs,
  automationRuns: f.totalRuns,
  successfulAutomationRuns: f.successfulRuns,
  resumeCount: f.resumeCount,
  coverLetterCount: f.coverLetterCount,
  mappedSkillsCount: f.mappedSkills,
  xp: f.xp,
})

export type WorkflowCardId = 'scraper' | 'jobApply' | 'emailResponse' | 'runHistory'

export interface WorkflowCard {
  id: WorkflowCardId
  to: string
  icon: string
  /** Catalogue keys under `automationHub.workflows.<id>`: title, description, button. */
  textKey: string
}

export const WORKFLOW_CARDS: readonly WorkflowCard[] = [
  { id: 'scraper', to: ROUTE_PATHS.automationScraper, icon: 'IconSearch', textKey: 'automationHub.workflows.scraper' },
  { id: 'jobApply', to: ROUTE_PATHS.automationJobApply, icon: 'IconBolt', textKey: 'automationHub.workflows.jobApply' },
  { id: 'emailResponse', to: ROUTE_PATHS.automationEmail, icon: 'IconSend', textKey: 'automationHub.workflows.emailResponse' },
  { id: 'runHistory', to: ROUTE_PATHS.automationRuns, icon: 'IconDocumentText', textKey: 'automationHub.workflows.runHistory' },
]

const CARD_BY_ACTION: Partial<Record<GuidanceActionId, WorkflowCardId>> = {
  automationScraper: 'scraper',
  automationApply: 'jobApply',
  automationRuns: 'runHistory',
}

export interface OrderedWorkflows {
  cards: WorkflowCard[]
  primary: WorkflowCard
}

/**
 * The cards the guidance points at come first (primary action, then the recommended ones, repeats dropped), then
 * the others in their default order. The primary card is the primary action's card, else the first card.
 */
export function orderWorkflowCards(guidance: Pick<Guidance, 'primary' | 'recommended'>): OrderedWorkflows {
  const suggested = [guidance.primary, ...guidance.recommended]
    .map(action => CARD_BY_ACTION[action.id])
    .filter((id, index, all): id is WorkflowCardId => id !== undefined && all.indexOf(id) === index)
  const byId = (id: WorkflowCardId) => WORKFLOW_CARDS.find(card => card.id === id)!
  const cards = [...suggested.map(byId), ...WORKFLOW_CARDS.filter(card => !suggested.includes(card.id))]
  const primaryId = CARD_BY_ACTION[guidance.primary.id]
  return { cards, primary: primaryId ? byId(primaryId) : cards[0]! }
}

export const capabilitiesWithIssues = (capabilities: readonly Capability[]): number =>
  capabilities.filter(capability => capability.issues.length > 0).length

/** Badges beside the section names: total runs, capabilities with an issue, workflow cards. Zero is shown too. */
export function hubSectionBadges(figures: HubFigures | undefined, capabilitiesWithIssues: number): Record<string, number> {
  return { overview: figures?.totalRuns ?? 0, readiness: capabilitiesWithIssues, workflows: WORKFLOW_CARDS.length }
}
