import { describe, expect, it } from 'vitest'
import { nextStepGuidance } from '~/utils/pages/dashboard/guidance'
import { activeSectionId } from '~/utils/pages/automation/workspaceSections'
import {
  capabilitiesWithIssues, HUB_SECTIONS, hubFigures, hubGuidanceStats, hubPipelineCounts, hubSectionBadges, orderWorkflowCards,
} from '~/utils/pages/automation/automationHub'
import { pipelineSteps } from '~/utils/pages/dashboard/pipeline'

describe('hub section', () => {
  it.each([
    [undefined, 'overview'],
    ['readiness', 'readiness'],
    [['workflows', 'readiness'], 'workflows'],
    ['settings', 'overview'],
    [['nope'], 'overview'],
  ])('query %o opens %s', (query, id) => {
    expect(activeSectionId(query, HUB_SECTIONS)).toBe(id)
  })

  it('badges total runs, capabilities with an issue and the four cards, zero included', () => {
    const capabilities = [{ issues: [{ code: 'a' }, { code: 'b' }] }, { issues: [] }, { issues: [{ code: 'c' }] }] as never
    expect(hubSectionBadges(hubFigures({ automation: { totalRuns: 7 } }), capabilitiesWithIssues(capabilities))).toEqual({ overview: 7, readiness: 2, workflows: 4 })
    expect(hubSectionBadges(undefined, 0)).toEqual({ overview: 0, readiness: 0, workflows: 4 })
  })
})

describe('hub figures', () => {
  it('reads the dashboard statistics, absent or malformed numbers as 0', () => {
    const figures = hubFigures({
      automation: { totalRuns: 12, todayRuns: 3, successRate: 83, successfulRuns: 10 },
      jobs: { saved: 4, applied: '2' },
      gamification: { xp: 45 },
      profile: { completeness: 0.8 },
      skills: null,
    })
    expect(figures).toMatchObject({ totalRuns: 12, todayRuns: 3, successRate: 83, successfulRuns: 10, savedJobs: 4, appliedJobs: 0, xp: 45, profileCompleteness: 0.8, mappedSkills: 0 })
    expect(Object.values(hubFigures(null)).every(value => value === 0)).toBe(true)
  })

  it('feeds the pipeline with runs and XP from the statistics', () => {
    const figures = hubFigures({ jobs: { saved: 3 }, automation: { totalRuns: 1 }, gamification: { xp: 50 } })
    expect(pipelineSteps(hubPipelineCounts(figures)).map(step => step.status)).toEqual(['complete', 'complete', 'inProgress', 'pending', 'pending'])
  })
})

describe('workflow cards', () => {
  const assets = { profile: { completeness: 0.9 }, resumes: { count: 1 }, coverLetters: { count: 1 }, portfolio: { projectCount: 1 } }
  it.each([
    // Setup stage: no flow action at all, so the default order with the scraper card primary.
    ['a new workspace', {}, ['scraper', 'jobApply', 'emailResponse', 'runHistory'], 'scraper'],
    // jobDiscovery: primary `jobs` maps to no card; recommended scraper, then apply.
    ['all assets, no jobs', assets, ['scraper', 'jobApply', 'emailResponse', 'runHistory'], 'scraper'],
    // applicationAutomation: primary apply, then the scraper; apply is not repeated.
    ['saved jobs, none applied', { ...assets, jobs: { saved: 2 } }, ['jobApply', 'scraper', 'emailResponse', 'runHistory'], 'jobApply'],
    // interviewPractice: primary interview (no card), recommended runs: run history first and primary.
    ['applied, no interviews', { ...assets, jobs: { applied: 1 } }, ['runHistory', 'scraper', 'jobApply', 'emailResponse'], 'runHistory'],
    // resumeAssets: recommended ends with the scraper.
    ['no résumé', { profile: { completeness: 0.9 } }, ['scraper', 'jobApply', 'emailResponse', 'runHistory'], 'scraper'],
    // portfolioAssets: automationApply recommended, primary coverLetter maps to nothing.
    ['a résumé only', { profile: { completeness: 0.9 }, resumes: { count: 1 } }, ['jobApply', 'scraper', 'emailResponse', 'runHistory'], 'jobApply'],
  ])('%s', (_label, stats, order, primary) => {
    const ordered = orderWorkflowCards(nextStepGuidance(hubGuidanceStats(hubFigures(stats))))
    expect(ordered.cards.map(card => card.id)).toEqual(order)
    expect(ordered.primary.id).toBe(primary)
  })
})
