import { mount, RouterLinkStub } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import DashboardChallengeActivityGrid from '~/components/dashboard/DashboardChallengeActivityGrid.vue'
import DashboardGamificationCard from '~/components/dashboard/DashboardGamificationCard.vue'
import DashboardWelcomeBanner from '~/components/dashboard/DashboardWelcomeBanner.vue'
import WorkPipeline from '~/components/gamification/WorkPipeline.vue'
import SetupStepIndicator from '~/components/setup/SetupStepIndicator.vue'
import { nextStepGuidance } from '~/utils/pages/dashboard/guidance'
import { pipelineSteps } from '~/utils/pages/dashboard/pipeline'
import { testI18n } from './support/i18n'

const mounted: Array<{ unmount: () => void }> = []
afterEach(() => {
  mounted.splice(0).forEach(wrapper => wrapper.unmount())
  vi.useRealTimers()
})

function mountWith<T>(component: T, props: Record<string, unknown>) {
  const wrapper = mount(component as never, { props, global: { plugins: [testI18n()], stubs: { NuxtLink: RouterLinkStub } } })
  mounted.push(wrapper)
  return wrapper
}

describe('welcome banner', () => {
  const setupStage = nextStepGuidance(null)
  const resumeStage = nextStepGuidance({ profile: { completeness: 1 } })

  it('rotates its phrase every 3200 ms and stops when it is left', async () => {
    vi.useFakeTimers()
    const wrapper = mountWith(DashboardWelcomeBanner, { name: ' Alex ', guidance: resumeStage })
    const phrase = () => wrapper.get('[data-testid="dashboard-phrase"]')
    expect(phrase().attributes('aria-live')).toBe('polite')
    expect(phrase().text()).toBe('Source better-fit roles')
    await vi.advanceTimersByTimeAsync(3200)
    expect(phrase().text()).toBe('Sharpen your proof of work')
    await vi.advanceTimersByTimeAsync(3 * 3200)
    expect(phrase().text()).toBe('Source better-fit roles')
    wrapper.unmount()
    expect(vi.getTimerCount()).toBe(0)
  })

  it.each([
    ['a name', ' Alex ', resumeStage, 'Welcome, Alex!', ['/resume']],
    ['no name, primary elsewhere', '  ', resumeStage, 'Welcome!', ['/resume', '/setup']],
    ['no name, primary already setup', '', setupStage, 'Welcome!', ['/setup']],
  ])('with %s', (_label, name, guidance, greeting, links) => {
    const wrapper = mountWith(DashboardWelcomeBanner, { name, guidance })
    expect(wrapper.get('[data-testid="dashboard-greeting"]').text()).toBe(greeting)
    expect(wrapper.findAllComponents(RouterLinkStub).map(link => link.props('to'))).toEqual(links)
  })
})

describe('work pipeline', () => {
  it.each([
    [{ savedJobs: 3, automationRuns: 1, resumeCount: 1, xp: 50 }, 'Next step: Customize Resume', ['complete', 'complete', 'inProgress', 'pending', 'pending']],
    [{ appliedJobs: 1, automationRuns: 1, resumeCount: 1, coverLetterCount: 1, xp: 5 }, 'Next step: Complete', ['complete', 'complete', 'complete', 'complete', 'complete']],
  ])('%j', (counts, line, statuses) => {
    const steps = pipelineSteps({ savedJobs: 0, appliedJobs: 0, automationRuns: 0, successfulAutomationRuns: 0, resumeCount: 0, coverLetterCount: 0, mappedSkillsCount: 0, xp: 0, ...counts })
    const wrapper = mountWith(WorkPipeline, { steps })
    expect(wrapper.get('[data-testid="work-pipeline-next"]').text()).toBe(line)
    expect(wrapper.findAll('[data-pipeline-step]').map(step => step.attributes('data-status'))).toEqual(statuses)
    expect(wrapper.get('[data-pipeline-step="search"]').attributes('aria-label')).toBe('Search Jobs: Complete')
  })
})

describe('daily challenge and activity', () => {
  const challenge = { id: 'scout_party', name: 'Scout Party', xpReward: 30, completed: false, progress: 5, goal: 5 }
  const item = { key: '0', action: 'job_saved', type: 'job', descriptionKey: 'dashboard.activityActions.jobSaved', time: Date.now() }

  it('offers the claim once the goal is reached and disables it while claiming', async () => {
    const wrapper = mountWith(DashboardChallengeActivityGrid, { challenge, activity: [item], claimingId: null })
    expect(wrapper.get('[data-testid="dashboard-challenge-progress"]').text()).toBe('5 / 5')
    await wrapper.get('[data-testid="dashboard-claim"]').trigger('click')
    expect(wrapper.emitted('claim')).toEqual([['scout_party']])
    expect(wrapper.get('[data-testid="dashboard-activity-item"]').text()).toContain('Job saved')
    await wrapper.setProps({ claimingId: 'scout_party' })
    expect(wrapper.get('[data-testid="dashboard-claim"]').attributes('disabled')).toBeDefined()
  })

  it.each([
    ['not reached', { ...challenge, progress: 2 }, false, false],
    ['completed', { ...challenge, completed: true }, false, true],
  ])('shows no claim when %s', (_label, state, claim, complete) => {
    const wrapper = mountWith(DashboardChallengeActivityGrid, { challenge: state, activity: [], claimingId: null })
    expect(wrapper.find('[data-testid="dashboard-claim"]').exists()).toBe(claim)
    expect(wrapper.find('[data-testid="dashboard-challenge-complete"]').exists()).toBe(complete)
    expect(wrapper.text()).toContain('No recent activity yet')
  })
})

describe('setup step indicator', () => {
  it.each([
    [1, false, ['1', '2', '3'], [true, false, false]],
    [2, false, ['✓', '2', '3'], [true, true, false]],
    // The last step is reached but nothing is saved yet: no check that claims it is done.
    [3, false, ['✓', '✓', '3'], [true, true, true]],
    [3, true, ['✓', '✓', '✓'], [true, true, true]],
  ])('at step %d, saved %s', (currentStep, saved, marks, reached) => {
    const steps = mountWith(SetupStepIndicator, { currentStep, saved }).findAll('li')
    expect(steps.map(step => step.attributes('data-content'))).toEqual(marks)
    expect(steps.map(step => step.classes().includes('step-primary'))).toEqual(reached)
    expect(steps[currentStep - 1]!.attributes('aria-current')).toBe('step')
  })
})

describe('progress card', () => {
  it.each([
    [{ xp: 99, level: 1, currentStreak: 0 }, 'Level 1', '99 / 100 XP', null],
    [{ xp: 300, level: 3, currentStreak: 4 }, 'Level 3', '50 / 250 XP', '4 day streak'],
  ])('%j', (progress, level, xp, streak) => {
    const wrapper = mountWith(DashboardGamificationCard, { progress })
    expect(wrapper.get('[data-testid="dashboard-level"]').text()).toBe(level)
    expect(wrapper.get('[data-testid="xp-bar-value"]').text()).toBe(xp)
    expect(wrapper.find('[data-testid="dashboard-streak"]').exists() ? wrapper.get('[data-testid="dashboard-streak"]').text().replace(/^\S*🔥/u, '') : null).toBe(streak)
  })
})
