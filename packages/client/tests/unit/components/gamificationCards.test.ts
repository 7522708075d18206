import { mount, RouterLinkStub } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import AchievementBadge from '~/components/gamification/AchievementBadge.vue'
import GamificationChallengesCard from '~/components/gamification/GamificationChallengesCard.vue'
import GamificationSummaryCard from '~/components/gamification/GamificationSummaryCard.vue'
import GamificationTrendsCard from '~/components/gamification/GamificationTrendsCard.vue'
import { canClaimChallenge, challengeGoal, challengeProgress } from '~/utils/records/gamification/dailyChallenge'
import { hubSummary } from '~/utils/pages/gamification/gamificationHub'
import { readWeeklySummary } from '~/utils/records/gamification/gamificationRecords'
import { testI18n } from './support/i18n'

const mounted: Array<{ unmount: () => void }> = []
afterEach(() => mounted.splice(0).forEach(wrapper => wrapper.unmount()))

function mountWith<T>(component: T, props: Record<string, unknown>) {
  const wrapper = mount(component as never, { props, global: { plugins: [testI18n()], stubs: { NuxtLink: RouterLinkStub } } })
  mounted.push(wrapper)
  return wrapper
}

function summaryCard(progress: Record<string, unknown>) {
  const summary = hubSummary({ progress, achievements: [{ unlocked: true }, { unlocked: false }] })
  return mountWith(GamificationSummaryCard, {
    progress, levelProgress: summary.percent, xpTarget: summary.target, xpUntilNextLevel: summary.xpUntilNextLevel,
    unlockedAchievementsCount: summary.unlockedAchievements,
  })
}

describe('summary card', () => {
  it.each([
    [{ xp: 99, level: 1 }, 'Level 1', '99 / 100 XP', '99', '1 XP until level 2'],
    [{ xp: 5200, level: 10 }, 'Level 10', '5200 / 5200 XP', '100', 'Max level reached — every action still earns XP'],
  ])('%j', (progress, level, xp, bar, line) => {
    const wrapper = summaryCard(progress)
    expect(wrapper.get('[data-testid="gamification-level"]').text()).toBe(level)
    expect(wrapper.get('[data-testid="gamification-xp"]').text()).toBe(xp)
    expect(wrapper.get('progress[aria-label="Level progression"]').attributes('value')).toBe(bar)
    expect(wrapper.get('[data-testid="gamification-until-next"]').text()).toBe(line)
    expect(wrapper.text()).toContain('Achievements')
  })
})

describe('challenges card', () => {
  const challenges = [
    { id: 'three', name: 'Scout Party', icon: '🔭', xpReward: 30, completed: false, progress: 3, goal: 3 },
    { id: 'nogoal', name: 'Clock In', icon: '🕹️', xpReward: 15, completed: false, progress: 1 },
    { id: 'open', name: 'Showcase', icon: '🖼️', xpReward: 35, completed: false, progress: 0, goal: 1 },
    { id: 'done', name: 'Send It', icon: '📮', xpReward: 40, completed: true },
  ]
  const card = (completingChallenge: string | null = null, list = challenges) => mountWith(GamificationChallengesCard, {
    challenges: list, completingChallenge, getChallengeGoal: challengeGoal, getChallengeProgress: challengeProgress, canClaimChallenge,
  })

  it('offers the claim where the goal is reached and marks finished ones done', async () => {
    const wrapper = card()
    const claimable = wrapper.findAll('button').map(button => button.attributes('aria-label'))
    expect(claimable).toEqual(['Claim reward for challenge Scout Party', 'Claim reward for challenge Clock In'])
    expect(wrapper.get('[data-challenge="nogoal"]').text()).toContain('1 / 1')
    expect(wrapper.get('[data-challenge="done"]').text()).toContain('Done')
    expect(wrapper.get('[data-challenge="done"]').text()).toContain('1 / 1')
    await wrapper.get('[data-challenge="three"] button').trigger('click')
    expect(wrapper.emitted('claim')).toEqual([['three']])
  })

  it('disables only the challenge being claimed, and shows the empty state without challenges', () => {
    const wrapper = card('nogoal')
    expect(wrapper.get('[data-challenge="nogoal"] button').attributes('disabled')).toBeDefined()
    expect(wrapper.get('[data-challenge="three"] button').attributes('disabled')).toBeUndefined()
    expect(card(null, []).text()).toContain('No daily challenges available')
  })
})

describe('trends card', () => {
  it('shows the empty texts for a weekly summary without its top category and no monthly stats', () => {
    const weekly = readWeeklySummary({ challengesCompleted: 1, xpEarned: 45, actionsCount: 3 }) ?? null
    const wrapper = mountWith(GamificationTrendsCard, { weekly, monthly: null })
    expect(wrapper.get('[data-testid="gamification-weekly"]').text()).toContain('No weekly activity yet — complete a challenge to start the trend.')
    expect(wrapper.get('[data-testid="gamification-monthly"]').text()).toContain('No monthly stats yet — keep practicing to fill this view.')
  })

  it('fills both periods', () => {
    const wrapper = mountWith(GamificationTrendsCard, {
      weekly: { challengesCompleted: 1, xpEarned: 45, actionsCount: 3, topCategory: 'job_search' },
      monthly: { totalXP: 300, levelsGained: 2, achievementsUnlocked: 4, challengesCompleted: 5, actionsCount: 20, streakDays: 6 },
    })
    expect(wrapper.get('[data-testid="gamification-weekly"]').text()).toContain('45 XP earned3 actions logged1 challenge completedTop category: Job search')
    expect(wrapper.get('[data-testid="gamification-monthly"]').text()).toContain('300 total XP2 levels gained4 achievements unlocked6-day streak')
  })
})

describe('achievement badge', () => {
  it.each([
    [{ id: 'a', name: 'Bookmarked', description: 'Save your first job.', icon: '📌', xpReward: 10, unlocked: true }, '📌', true],
    [{ id: 'b', name: 'Press Start', description: 'Record an application.', icon: '  ', xpReward: 20, unlocked: false }, '🎮', false],
  ])('%j', (achievement, icon, unlocked) => {
    const wrapper = mountWith(AchievementBadge, { achievement })
    const article = wrapper.get('article')
    expect(article.attributes('aria-label')).toBe(`Achievement: ${achievement.name}. ${achievement.description}`)
    // A native tooltip: a painted one at the grid's edge widened the page.
    expect(article.attributes('title')).toBe(achievement.description)
    expect(article.text()).toContain(icon)
    expect(article.text()).toContain(`+${achievement.xpReward} XP`)
    expect(article.text().includes('Unlocked')).toBe(unlocked)
  })
})

describe('trends card in Spanish', () => {
  it.each([
    [1, '1 acción registrada', 'Racha de 1 día'],
    [3, '3 acciones registradas', 'Racha de 3 días'],
  ])('chooses the plural form for %d', async (count, actions, streak) => {
    const i18n = testI18n()
    const { default: spanish } = await import('~/locales/es-ES/gamificationPage.json')
    i18n.global.setLocaleMessage('es-ES', { gamificationPage: spanish } as never)
    i18n.global.locale.value = 'es-ES' as never
    const wrapper = mount(GamificationTrendsCard, {
      props: {
        weekly: { challengesCompleted: count, xpEarned: 10, actionsCount: count, topCategory: 'engagement' },
        monthly: { totalXP: 10, levelsGained: count, achievementsUnlocked: count, challengesCompleted: count, actionsCount: count, streakDays: count },
      },
      global: { plugins: [i18n] },
    })
    mounted.push(wrapper)
    expect(wrapper.text()).toContain(actions)
    expect(wrapper.text()).toContain(streak)
  })
})
