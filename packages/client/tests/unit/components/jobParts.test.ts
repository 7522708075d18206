import { mount, RouterLinkStub } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import JobApplyDialog from '~/components/jobs/JobApplyDialog.vue'
import JobDetailMainContent from '~/components/jobs/JobDetailMainContent.vue'
import JobDetailSidebar from '~/components/jobs/JobDetailSidebar.vue'
import JobMatchScore from '~/components/jobs/JobMatchScore.vue'
import JobsPageFiltersCard from '~/components/jobs/JobsPageFiltersCard.vue'
import JobSummaryCard from '~/components/jobs/JobSummaryCard.vue'
import UiSearchFilterBar from '~/components/UiSearchFilterBar.vue'
import { GAME_GENRES, GAME_PLATFORMS, JOB_EXPERIENCE_LEVELS, JOB_STUDIO_TYPES } from '~/utils/records/jobs/jobMarket'
import { normalizeJob, type Job } from '~/utils/records/jobs/jobRecord'
import { testI18n } from './support/i18n'

const mounted: Array<{ unmount: () => void }> = []
afterEach(() => mounted.splice(0).forEach(wrapper => wrapper.unmount()))

function mountWith<T>(component: T, props: Record<string, unknown>) {
  const wrapper = mount(component as never, {
    props, attachTo: document.body, global: { plugins: [testI18n()], stubs: { NuxtLink: RouterLinkStub, teleport: true } },
  })
  mounted.push(wrapper)
  return wrapper
}

const job = (extra: Record<string, unknown> = {}) => normalizeJob({
  id: 'j1', title: 'Tools Engineer', company: 'Northwind', location: 'Austin, TX', remote: true, experienceLevel: 'senior',
  description: 'Line one\n\n  Line two', postedDate: '2026-03-01T00:00:00.000Z', ...extra,
}) as Job
const same = (value: unknown) => String(value)

describe('job summary card', () => {
  it('shows the compact score only for a job that carries one', () => {
    const plain = mountWith(JobSummaryCard, { job: job(), density: 'compact', to: '/jobs/j1', experienceLabel: same, formatDate: same })
    expect(plain.find('[data-testid="job-match-score"]').exists()).toBe(false)
    expect(plain.find('[data-testid="job-card-view"]').exists()).toBe(false)
    const scored = mountWith(JobSummaryCard, { job: job({ matchScore: 84 }), density: 'compact', experienceLabel: same, formatDate: same })
    expect(scored.get('[data-testid="job-match-score"]').text()).toBe('84%')
    expect(scored.text()).toContain('Remote')
  })

  it('emits its buttons\' actions without following the card link', async () => {
    const wrapper = mountWith(JobSummaryCard, { job: job(), to: '/jobs/j1', linkAriaLabel: 'Open', experienceLabel: same, formatDate: () => 'Today' })
    let followed = 0
    wrapper.getComponent(RouterLinkStub).element.addEventListener('click', () => followed++)
    await wrapper.get('[data-testid="job-card-interview"]').trigger('click')
    await wrapper.get('[data-testid="job-card-view"]').trigger('click')
    expect(wrapper.emitted()).toMatchObject({ interview: [['j1']], view: [['j1']] })
    expect(followed).toBe(0)
    expect(wrapper.get('[data-testid="job-card-view"]').attributes('aria-label')).toBe('View job details for Tools Engineer at Northwind')
    expect(wrapper.get('[data-testid="job-card-posted"]').text()).toBe('Today')
  })
})

describe('match score', () => {
  it.each([[92, 'progress-success'], [60, 'progress-warning'], [12, 'progress-error'], [Number.NaN, 'progress-warning']])(
    'colours %d with %s', (score, tone) => {
      const wrapper = mountWith(JobMatchScore, { score, compact: true })
      expect(wrapper.get('progress').classes()).toContain(tone)
    })

  it('draws the three parts of a breakdown in the full form', () => {
    const wrapper = mountWith(JobMatchScore, { score: 71, breakdown: { skills: 90, experience: 40, location: 75 } })
    expect(wrapper.get('progress').attributes('aria-label')).toBe('Overall match score: 71 percent')
    expect(['skills', 'experience', 'location'].map(part => wrapper.get(`[data-testid="job-match-${part}"]`).text()))
      .toEqual(['Skills Match90%', 'Experience Match40%', 'Location Match75%'])
  })
})

describe('filters card and search bar', () => {
  const props = {
    location: '', remote: false, experienceLevel: 'all', studioType: 'all', platform: 'all', genre: 'all',
    experienceOptions: JOB_EXPERIENCE_LEVELS, studioTypeOptions: JOB_STUDIO_TYPES, platformOptions: GAME_PLATFORMS, genreOptions: GAME_GENRES,
    experienceLabel: same, studioTypeLabel: same, platformLabel: same, genreLabel: same,
  }

  it('counts the active filters, offers "All" first and passes changes up', async () => {
    const wrapper = mountWith(JobsPageFiltersCard, { ...props, remote: true, platform: 'PC' })
    expect(wrapper.get('[data-testid="jobs-filters-active"]').text()).toBe('2 active')
    expect(wrapper.get('[data-testid="jobs-filter-genre"] option').text()).toBe('All Genres')
    await wrapper.get('[data-testid="jobs-filter-studio-type"]').setValue('Indie')
    await wrapper.get('[data-testid="jobs-filters-clear"]').trigger('click')
    expect(wrapper.emitted()).toMatchObject({ 'update:studioType': [['Indie']], 'clear': [[]] })
    expect(mountWith(JobsPageFiltersCard, props).find('[data-testid="jobs-filters-active"]').exists()).toBe(false)
  })

  it('updates on every keystroke and searches on Enter and on the button', async () => {
    const wrapper = mountWith(UiSearchFilterBar, { modelValue: '', showMobileFilterToggle: true, mobileToggleText: 'Filters' })
    const input = wrapper.get('[data-testid="search-filter-input"]')
    await input.setValue('art')
    await input.trigger('keydown', { key: 'Enter' })
    await wrapper.get('[data-testid="search-filter-button"]').trigger('click')
    await wrapper.get('[data-testid="search-filter-toggle"]').trigger('click')
    expect(wrapper.emitted()).toMatchObject({ 'update:modelValue': [['art']], 'search': [[], []], 'toggle-filters': [[]] })
  })
})

describe('job detail parts', () => {
  const sidebar = (extra: Record<string, unknown>) => mountWith(JobDetailSidebar, {
    job: job(extra), studioTypeLabel: same, platformLabel: same, gameGenreLabel: same, formatDate: () => 'March 1, 2026',
  })

  it('opens the website in a new context without opener or referrer', () => {
    const link = sidebar({ url: 'https://jobs.example.test/1', studioType: 'AAA', platforms: ['PC'] }).get('[data-testid="job-detail-website"]')
    expect(link.attributes()).toMatchObject({ href: 'https://jobs.example.test/1', target: '_blank', rel: 'noopener noreferrer' })
    expect(link.attributes('aria-label')).toBe('Open website for Northwind')
  })

  it.each([
    ['a script address', { url: 'javascript:alert(document.cookie)' }],
    ['no address, studio type, platforms or genres', {}],
  ])('leaves out the rows it cannot fill, for %s', (_name, extra) => {
    const wrapper = sidebar({ ...extra, postedDate: undefined })
    expect(wrapper.find('[data-testid="job-detail-website"]').exists()).toBe(false)
    expect(wrapper.find('[data-testid="job-detail-studio-type"]').exists()).toBe(false)
    expect(wrapper.find('[data-testid="job-detail-platforms"]').exists()).toBe(false)
    expect(wrapper.find('[data-testid="job-detail-genres"]').exists()).toBe(false)
    expect(wrapper.find('[data-testid="job-detail-company"]').exists()).toBe(true)
  })

  it('shows the description as text with its line breaks, and the save state', () => {
    const main = (isSaved: boolean, extra: Record<string, unknown> = {}) => mountWith(JobDetailMainContent, {
      job: job({ description: '<b>Bold</b>\n\n  indented', ...extra }), isSaved, titleId: 'job-detail-title', heroDescription: 'Northwind', jobExperienceLabel: 'Senior',
    })
    const unsaved = main(false)
    expect(unsaved.get('[data-testid="job-detail-description"]').element.textContent).toBe('<b>Bold</b>\n\n  indented')
    expect(unsaved.find('[data-testid="job-detail-description"] b').exists()).toBe(false)
    expect(unsaved.get('[data-testid="job-detail-save"]').text()).toBe('Save Job')
    expect(unsaved.find('[data-testid="job-detail-match"]').exists()).toBe(false)
    const saved = main(true, {
      matchScore: 83, matchBreakdown: { skills: 90, experience: 70, location: 80 }, matchedSkills: ['C++'], missingSkills: ['Vulkan'],
      matchExplanation: 'Engine work lines up.', closedAt: '2026-04-01T00:00:00.000Z', salary: { min: 1, max: 2, currency: 'USD', frequency: 'monthly' },
    })
    expect(saved.get('[data-testid="job-detail-save"]').text()).toBe('Saved')
    expect(saved.get('[data-testid="job-detail-save"]').attributes('aria-label')).toBe('Unsave this job')
    expect(saved.get('[data-testid="job-detail-reasons"]').text()).toContain('Skills to build')
    expect(saved.get('[data-testid="job-detail-closed"]').text()).toBe('No longer listed')
    expect(saved.get('[data-testid="job-detail-salary"]').text()).toBe('$1–$2 / month')
  })

  it('asks to submit, and cannot while an application is being sent', async () => {
    const wrapper = mountWith(JobApplyDialog, { open: true, applicationNotes: '', titleId: 'd', applying: false, jobTitle: 'Tools Engineer' })
    await nextTick()
    expect(wrapper.get('#d').text()).toBe('Apply to Tools Engineer')
    await wrapper.get('[data-testid="job-apply-submit"]').trigger('click')
    expect(wrapper.emitted('submit')).toHaveLength(1)
    await wrapper.setProps({ applying: true })
    expect(wrapper.get('[data-testid="job-apply-submit"]').attributes('disabled')).toBeDefined()
    await wrapper.get('[data-testid="job-apply-cancel"]').trigger('click')
    expect(wrapper.emitted('update:open')).toEqual([[false]])
  })
})
