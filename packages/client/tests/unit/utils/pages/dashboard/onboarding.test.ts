import { describe, expect, it } from 'vitest'
import { onboardingDone, type OnboardingFacts } from '~/utils/pages/dashboard/onboarding'

const EMPTY: OnboardingFacts = { profileName: '', aiConfigured: false, resumeCount: 0, savedJobs: 0, appliedJobs: 0 }

describe('the onboarding checklist', () => {
  it.each<[string, Partial<OnboardingFacts>, Record<string, boolean>]>([
    ['a new workspace', {}, { profile: false, aiProvider: false, resume: false, jobSearch: false }],
    // Right after setup: the profile holds a name and a provider answers, nothing else exists yet.
    ['a finished setup', { profileName: 'Ada Quill', aiConfigured: true }, { profile: true, aiProvider: true, resume: false, jobSearch: false }],
    ['a blank name', { profileName: '   ' }, { profile: false, aiProvider: false, resume: false, jobSearch: false }],
    ['an applied job without a saved one', { appliedJobs: 1 }, { profile: false, aiProvider: false, resume: false, jobSearch: true }],
    ['a résumé and a saved job', { resumeCount: 2, savedJobs: 3 }, { profile: false, aiProvider: false, resume: true, jobSearch: true }],
  ])('ticks what is stored for %s', (_label, facts, done) => {
    expect(onboardingDone({ ...EMPTY, ...facts })).toEqual(done)
  })
})
