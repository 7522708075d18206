// Next-step guidance: from the workspace statistics, which action the user should take now and which ones follow.
// Shared by the dashboard and the setup page (which sends a freshly set-up user to the primary action).
import { asFiniteNumber, isRecord } from '../../coerce'

export type GuidanceActionId =
  | 'setup' | 'jobs' | 'resume' | 'coverLetter' | 'portfolio' | 'automationScraper' | 'automationApply'
  | 'automationRuns' | 'interview' | 'aiChat'

export type GuidanceStage =
  | 'setup' | 'resumeAssets' | 'portfolioAssets' | 'jobDiscovery' | 'applicationAutomation' | 'interviewPractice'
  | 'optimize'

export interface GuidanceAction {
  id: GuidanceActionId
  to: string
  /** Catalogue key of the label. */
  labelKey: string
  emphasis: 'primary' | 'secondary'
}

export const GUIDANCE_ACTIONS: Readonly<Record<GuidanceActionId, { to: string, labelKey: string }>> = {
  setup: { to: '/setup', labelKey: 'nextSteps.actions.setup' },
  jobs: { to: '/jobs', labelKey: 'nextSteps.actions.jobs' },
  resume: { to: '/resume', labelKey: 'nextSteps.actions.resume' },
  coverLetter: { to: '/cover-letter', labelKey: 'nextSteps.actions.coverLetter' },
  portfolio: { to: '/portfolio', labelKey: 'nextSteps.actions.portfolio' },
  automationScraper: { to: '/automation/scraper', labelKey: 'nextSteps.actions.automationScraper' },
  automationApply: { to: '/automation/job-apply', labelKey: 'nextSteps.actions.automationApply' },
  automationRuns: { to: '/automation/runs', labelKey: 'nextSteps.actions.automationRuns' },
  interview: { to: '/interview', labelKey: 'nextSteps.actions.interview' },
  aiChat: { to: '/ai/chat', labelKey: 'nextSteps.actions.aiChat' },
}

/** The statistics the guidance reads: the dashboard statistics shape; anything missing counts as 0. */
export interface GuidanceStats {
  profile?: { completeness?: number }
  jobs?: { saved?: number, applied?: number }
  resumes?: { count?: number }
  coverLetters?: { count?: number }
  portfolio?: { projectCount?: number }
  interviews?: { totalSessions?: number }
}

export interface ReadinessOverrides {
  profileComplete?: boolean
  setupComplete?: boolean
}

export interface Guidance {
  stage: GuidanceStage
  primary: GuidanceAction
  recommended: GuidanceAction[]
  /** The primary action's label key. */
  nextStepKey: string
}

export const PROFILE_COMPLETE_THRESHOLD = 0.6

function count(stats: unknown, group: string, field: string): number {
  if (!isRecord(stats) || !isRecord(stats[group])) return 0
  return asFiniteNumber(stats[group][field]) ?? 0
}

function plan(stats: unknown, overrides: ReadinessOverrides): { stage: GuidanceStage, primary: GuidanceActionId, recommended: GuidanceActionId[] } {
  const profileReady = count(stats, 'profile', 'completeness') >= PROFILE_COMPLETE_THRESHOLD
  const profileComplete = overrides.profileComplete ?? profileReady
  const setupComplete = overrides.setupComplete ?? profileReady
  const hasResume = count(stats, 'resumes', 'count') > 0
  const hasCoverLetter = count(stats, 'coverLetters', 'count') > 0
  const hasPortfolio = count(stats, 'portfolio', 'projectCount') > 0

  if (!setupComplete || !profileComplete) {
    return { stage: 'setup', primary: 'setup', recommended: ['resume', 'jobs', 'aiChat'] }
  }
  if (!hasResume) {
    return { stage: 'resumeAssets', primary: 'resume', recommended: ['coverLetter', 'portfolio', 'jobs', 'automationScraper'] }
  }
  if (!hasCoverLetter || !hasPortfolio) {
    return {
      stage: 'portfolioAssets',
      primary: hasCoverLetter ? 'portfolio' : 'coverLetter',
      recommended: ['resume', 'coverLetter', 'portfolio', 'jobs', 'automationApply'],
    }
  }
  const saved = count(stats, 'jobs', 'saved')
  const applied = count(stats, 'jobs', 'applied')
  if (saved === 0 && applied === 0) {
    return { stage: 'jobDiscovery', primary: 'jobs', recommended: ['automationScraper', 'resume', 'automationApply', 'interview'] }
  }
  if (applied === 0) {
    return {
      stage: 'applicationAutomation',
      primary: 'automationApply',
      recommended: ['automationScraper', 'automationApply', 'jobs', 'interview', 'aiChat'],
    }
  }
  if (count(stats, 'interviews', 'totalSessions') === 0) {
    return { stage: 'interviewPractice', primary: 'interview', recommended: ['aiChat', 'automationRuns', 'jobs', 'resume'] }
  }
  return { stage: 'optimize', primary: 'interview', recommended: ['aiChat', 'automationRuns', 'jobs', 'resume'] }
}

const action = (id: GuidanceActionId, emphasis: GuidanceAction['emphasis']): GuidanceAction => ({ id, ...GUIDANCE_ACTIONS[id], emphasis })

export function nextStepGuidance(stats: GuidanceStats | null | undefined, overrides: ReadinessOverrides = {}): Guidance {
  const { stage, primary, recommended } = plan(stats, overrides)
  // Repeats and the primary action drop out, first occurrence kept.
  const ids = recommended.filter((id, index) => id !== primary && recommended.indexOf(id) === index)
  const primaryAction = action(primary, 'primary')
  return {
    stage,
    primary: primaryAction,
    recommended: ids.map(id => action(id, 'secondary')),
    nextStepKey: primaryAction.labelKey,
  }
}

/** Where the setup page sends a user once setup is done: profile and setup count as complete. */
export function afterSetupTarget(stats: GuidanceStats | null | undefined): string {
  if (!stats) return GUIDANCE_ACTIONS.resume.to
  return nextStepGuidance(stats, { profileComplete: true, setupComplete: true }).primary.to
}
