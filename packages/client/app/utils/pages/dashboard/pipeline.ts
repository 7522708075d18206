// The hiring pipeline: five steps in a fixed order. The first unfinished step is where the user is; the pipeline is
// read as a path, so a later step never shows complete before an earlier one.

export type PipelineStepId = 'search' | 'scrape' | 'customize' | 'apply' | 'gamify'
export type PipelineStatus = 'complete' | 'inProgress' | 'pending'

export interface PipelineCounts {
  savedJobs: number
  appliedJobs: number
  automationRuns: number
  successfulAutomationRuns: number
  resumeCount: number
  coverLetterCount: number
  mappedSkillsCount: number
  xp: number
}

export interface PipelineStep {
  id: PipelineStepId
  to: string
  labelKey: string
  status: PipelineStatus
}

const STEPS: ReadonlyArray<{ id: PipelineStepId, to: string, done: (c: PipelineCounts) => boolean }> = [
  { id: 'search', to: '/jobs', done: c => c.savedJobs > 0 || c.appliedJobs > 0 },
  { id: 'scrape', to: '/automation/scraper', done: c => c.automationRuns > 0 },
  { id: 'customize', to: '/resume', done: c => c.resumeCount > 0 && (c.coverLetterCount > 0 || c.mappedSkillsCount > 0) },
  { id: 'apply', to: '/automation/job-apply', done: c => c.appliedJobs > 0 || c.successfulAutomationRuns > 0 },
  { id: 'gamify', to: '/gamification', done: c => c.xp > 0 },
]

export const PIPELINE_STEP_IDS: readonly PipelineStepId[] = STEPS.map(step => step.id)

export function pipelineSteps(counts: PipelineCounts): PipelineStep[] {
  const current = STEPS.findIndex(step => !step.done(counts))
  return STEPS.map((step, index) => ({
    id: step.id,
    to: step.to,
    labelKey: `dashboard.pipeline.steps.${step.id}`,
    status: current === -1 || index < current ? 'complete' : index === current ? 'inProgress' : 'pending',
  }))
}

/** The first step that is not complete, or none when the whole pipeline is done. */
export function currentPipelineStep(steps: readonly PipelineStep[]): PipelineStep | undefined {
  return steps.find(step => step.status !== 'complete')
}
