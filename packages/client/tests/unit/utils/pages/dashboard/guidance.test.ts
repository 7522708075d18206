import { describe, expect, it } from 'vitest'
import { afterSetupTarget, nextStepGuidance, type GuidanceStats } from '~/utils/pages/dashboard/guidance'

const stats = (s: {
  completeness?: number, saved?: number, applied?: number, resumes?: number, letters?: number, projects?: number, sessions?: number
}): GuidanceStats => ({
  profile: { completeness: s.completeness ?? 0 },
  jobs: { saved: s.saved ?? 0, applied: s.applied ?? 0 },
  resumes: { count: s.resumes ?? 0 },
  coverLetters: { count: s.letters ?? 0 },
  portfolio: { projectCount: s.projects ?? 0 },
  interviews: { totalSessions: s.sessions ?? 0 },
})
const assets = { completeness: 0.6, resumes: 1, letters: 1, projects: 1 }

describe('next-step guidance', () => {
  it.each([
    ['a new workspace', stats({}), 'setup', 'setup', ['resume', 'jobs', 'aiChat']],
    ['completeness just under the threshold', stats({ completeness: 0.59, resumes: 3 }), 'setup', 'setup', ['resume', 'jobs', 'aiChat']],
    ['no résumé yet', stats({ completeness: 0.6 }), 'resumeAssets', 'resume', ['coverLetter', 'portfolio', 'jobs', 'automationScraper']],
    ['a résumé without cover letter or portfolio', stats({ completeness: 0.6, resumes: 1 }), 'portfolioAssets', 'coverLetter', ['resume', 'portfolio', 'jobs', 'automationApply']],
    ['a cover letter but no portfolio', stats({ completeness: 0.6, resumes: 1, letters: 2 }), 'portfolioAssets', 'portfolio', ['resume', 'coverLetter', 'jobs', 'automationApply']],
    ['all assets, no jobs', stats(assets), 'jobDiscovery', 'jobs', ['automationScraper', 'resume', 'automationApply', 'interview']],
    ['saved jobs, none applied', stats({ ...assets, saved: 3 }), 'applicationAutomation', 'automationApply', ['automationScraper', 'jobs', 'interview', 'aiChat']],
    ['applied, no interview practice', stats({ ...assets, applied: 1 }), 'interviewPractice', 'interview', ['aiChat', 'automationRuns', 'jobs', 'resume']],
    ['everything in motion', stats({ ...assets, saved: 2, applied: 1, sessions: 4 }), 'optimize', 'interview', ['aiChat', 'automationRuns', 'jobs', 'resume']],
  ])('%s', (_label, input, stage, primary, recommended) => {
    const guidance = nextStepGuidance(input)
    expect(guidance.stage).toBe(stage)
    expect(guidance.primary).toMatchObject({ id: primary, emphasis: 'primary' })
    expect(guidance.recommended.map(action => action.id)).toEqual(recommended)
    expect(guidance.recommended.every(action => action.emphasis === 'secondary')).toBe(true)
    expect(guidance.nextStepKey).toBe(guidance.primary.labelKey)
  })

  it('reads missing or malformed statistics as zero', () => {
    expect(nextStepGuidance(null).stage).toBe('setup')
    expect(nextStepGuidance({ profile: { completeness: '0.9' as never }, resumes: 'many' as never }).stage).toBe('setup')
  })

  it('lets overrides mark profile and setup complete, as the setup page does', () => {
    expect(nextStepGuidance(stats({ completeness: 0.2 }), { profileComplete: true, setupComplete: true }).stage).toBe('resumeAssets')
    expect(nextStepGuidance(stats({ completeness: 0.9 }), { setupComplete: false }).primary.to).toBe('/setup')
  })

  it.each([
    ['no statistics', null, '/resume'],
    ['a low completeness and no résumé', stats({ completeness: 0.1 }), '/resume'],
    ['a résumé without cover letter', stats({ resumes: 1 }), '/cover-letter'],
    ['all assets and saved jobs', stats({ ...assets, completeness: 0, saved: 1 }), '/automation/job-apply'],
  ])('sends a freshly set-up user with %s to %s', (_label, input, target) => {
    expect(afterSetupTarget(input)).toBe(target)
  })
})
