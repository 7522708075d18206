// The onboarding checklist of an empty workspace, each item ticked from what is really stored: a name in the
// profile, an AI provider that can be used, a résumé, a saved or applied job.

export const ONBOARDING_STEPS = [
  { id: 'profile', to: '/settings' },
  { id: 'aiProvider', to: '/settings' },
  { id: 'resume', to: '/resume' },
  { id: 'jobSearch', to: '/jobs' },
] as const

export type OnboardingStepId = (typeof ONBOARDING_STEPS)[number]['id']

export interface OnboardingFacts {
  profileName: string
  /** Whether the settings name a usable provider (the settings store's rule); unknown settings count as not. */
  aiConfigured: boolean
  resumeCount: number
  savedJobs: number
  appliedJobs: number
}

export function onboardingDone(facts: OnboardingFacts): Record<OnboardingStepId, boolean> {
  return {
    profile: facts.profileName.trim() !== '',
    aiProvider: facts.aiConfigured,
    resume: facts.resumeCount > 0,
    jobSearch: facts.savedJobs > 0 || facts.appliedJobs > 0,
  }
}
