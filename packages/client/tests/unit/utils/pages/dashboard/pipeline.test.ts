import { describe, expect, it } from 'vitest'
import { currentPipelineStep, pipelineSteps, type PipelineCounts } from '~/utils/pages/dashboard/pipeline'

const zero: PipelineCounts = {
  savedJobs: 0, appliedJobs: 0, automationRuns: 0, successfulAutomationRuns: 0, resumeCount: 0, coverLetterCount: 0,
  mappedSkillsCount: 0, xp: 0,
}
const statuses = (counts: Partial<PipelineCounts>) => pipelineSteps({ ...zero, ...counts }).map(step => step.status)

describe('pipeline status', () => {
  it.each([
    ['nothing done', {}, ['inProgress', 'pending', 'pending', 'pending', 'pending']],
    // Later conditions that hold do not count while an earlier step is open.
    ['saved jobs and a scrape, résumé without letters or skills, XP earned', { savedJobs: 3, automationRuns: 1, resumeCount: 1, xp: 40 },
      ['complete', 'complete', 'inProgress', 'pending', 'pending']],
    ['a résumé with mapped skills customises', { appliedJobs: 1, automationRuns: 1, resumeCount: 1, mappedSkillsCount: 2 },
      ['complete', 'complete', 'complete', 'complete', 'inProgress']],
    ['a successful run counts as applying', { savedJobs: 1, automationRuns: 2, successfulAutomationRuns: 1, resumeCount: 1, coverLetterCount: 1 },
      ['complete', 'complete', 'complete', 'complete', 'inProgress']],
    ['everything', { appliedJobs: 1, automationRuns: 1, resumeCount: 1, coverLetterCount: 1, xp: 1 },
      ['complete', 'complete', 'complete', 'complete', 'complete']],
  ])('%s', (_label, counts, expected) => {
    expect(statuses(counts)).toEqual(expected)
  })

  it('names the first open step as next, and none when all are complete', () => {
    expect(currentPipelineStep(pipelineSteps({ ...zero, savedJobs: 1 }))).toMatchObject({ id: 'scrape', to: '/automation/scraper' })
    expect(currentPipelineStep(pipelineSteps({ ...zero, appliedJobs: 1, automationRuns: 1, resumeCount: 1, coverLetterCount: 1, xp: 5 }))).toBeUndefined()
  })
})
