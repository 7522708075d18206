import { mount, RouterLinkStub } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import StudioBriefCard from '~/components/studios/StudioBriefCard.vue'
import StudiosIndexFiltersCard from '~/components/studios/StudiosIndexFiltersCard.vue'
import StudiosIndexGrid from '~/components/studios/StudiosIndexGrid.vue'
import StudiosPreviewModal from '~/components/studios/StudiosPreviewModal.vue'
import { normalizeStudio, type Studio } from '~/utils/records/studios/studioRecord'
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

const studio = (extra: Record<string, unknown> = {}) => normalizeStudio({ id: 's1', name: 'blue Harbor', ...extra }) as Studio

describe('studio cards', () => {
  it('shows the fallbacks and labels, and names the studio in both actions', async () => {
    const grid = mountWith(StudiosIndexGrid, {
      studios: [studio({ size: 'N/A', remoteWork: true }), studio({ id: 's2', name: 'Pixel Yard', location: 'Oslo', size: '500+', type: 'AI/Tech' })],
      hasAdditionalStudios: false,
    })
    const [first, second] = grid.findAll('[data-testid="studio-card"]')
    expect(first!.text()).toContain('B')
    expect(first!.text()).toContain('Unknown location')
    expect(first!.text()).toContain('No studio description available.')
    expect(first!.text()).toContain('Unknown type')
    expect(first!.text()).toContain('Not available')
    expect(first!.text()).toContain('Remote')
    expect(second!.text()).toContain('500+ employees')
    expect(second!.text()).not.toContain('Remote')
    expect(second!.get('[data-testid="studio-card-preview"]').attributes('aria-label')).toBe('Preview studio profile for Pixel Yard')
    expect(second!.get('[data-testid="studio-card-view"]').attributes('aria-label')).toBe('View studio details for Pixel Yard')
    await second!.get('[data-testid="studio-card-preview"]').trigger('click')
    await second!.get('[data-testid="studio-card-view"]').trigger('click')
    expect(grid.emitted('preview')).toEqual([['s2']])
    expect(grid.emitted('view')).toEqual([['s2']])
    expect(grid.find('[data-testid="studios-load-more"]').exists()).toBe(false)
  })

  it('offers "Load more studios" only while more remain', async () => {
    const grid = mountWith(StudiosIndexGrid, { studios: [studio()], hasAdditionalStudios: true })
    await grid.get('[data-testid="studios-load-more"]').trigger('click')
    expect(grid.emitted('loadMore')).toHaveLength(1)
  })
})

describe('studio filters card', () => {
  it('binds the four criteria and emits clear', async () => {
    const card = mountWith(StudiosIndexFiltersCard, {
      searchQuery: '', selectedType: '', selectedSize: '', remoteWork: false,
      studioTypeOptions: [{ value: '', label: 'All types' }, { value: 'Indie', label: 'Indie' }],
      studioSizeOptions: [{ value: '', label: 'All sizes' }, { value: 'N/A', label: 'Not available' }],
    })
    await card.get('[data-testid="studios-search"]').setValue('harbor')
    await card.get('[data-testid="studios-filter-type"]').setValue('Indie')
    await card.get('[data-testid="studios-filter-size"]').setValue('N/A')
    await card.get('[data-testid="studios-filter-remote"]').setValue(true)
    await card.get('[data-testid="studios-filters-clear"]').trigger('click')
    expect([
      card.emitted('update:searchQuery'), card.emitted('update:selectedType'), card.emitted('update:selectedSize'), card.emitted('update:remoteWork'),
    ]).toEqual([[['harbor']], [['Indie']], [['N/A']], [[true]]])
    expect(card.emitted('clear')).toHaveLength(1)
  })
})

describe('studio preview dialog', () => {
  it('shows a loaded studio with its three figures and hands on its id', async () => {
    const dialog = mountWith(StudiosPreviewModal, { open: true, studio: studio({ location: 'Oslo', remoteWork: false }), titleId: 'studios-index-preview-dialog-title' })
    const text = dialog.get('[data-testid="studio-preview"]').text()
    expect(text).toContain('Interview Ready')
    expect(text).toContain('Enabled')
    expect(text).toContain('Primary operating region')
    expect(text).toMatch(/Remote Work\s*No/)
    await dialog.get('[data-testid="studio-preview-open"]').trigger('click')
    await dialog.get('[data-testid="studio-preview-interview"]').trigger('click')
    expect(dialog.emitted('openDetail')).toEqual([['s1']])
    expect(dialog.emitted('startInterview')).toEqual([['s1']])
  })

  it('says a studio no longer among the results is not available, with only "Close"', () => {
    const dialog = mountWith(StudiosPreviewModal, { open: true, studio: undefined, titleId: 'studios-index-preview-dialog-title' })
    const body = dialog.get('[data-testid="studio-preview-unavailable"]')
    expect(body.text()).toContain('Studio Not Available')
    expect(body.findAll('button').map(button => button.text())).toEqual(['Close'])
  })
})

describe('studio brief card', () => {
  const brief = {
    summary: 'Hiring tools engineers.', hiringSignals: ['New engine team'], interviewFocusAreas: [], candidatePitchAngles: ['Pipeline work'],
    provider: 'local' as const, model: 'qwen', updatedAt: new Date().toISOString(),
  }

  it.each([
    ['a usable AI configuration', false, false],
    ['an incomplete AI configuration', true, true],
  ])('with %s the button is disabled: %s', async (_case, aiIncomplete, disabled) => {
    const card = mountWith(StudioBriefCard, { enrichment: undefined, aiIncomplete, analyzing: false })
    const button = card.get('[data-testid="studio-brief-analyze"]')
    expect(button.attributes('disabled') !== undefined).toBe(disabled)
    expect(card.find('[data-testid="studio-brief-hint"]').exists()).toBe(disabled)
    if (disabled) expect(card.getComponent(RouterLinkStub).props('to')).toBe('/settings?section=ai')
    await button.trigger('click')
    expect(card.emitted('analyze')?.length ?? 0).toBe(disabled ? 0 : 1)
  })

  it('shows the brief with its non-empty lists, its source and age, and offers a refresh', () => {
    const card = mountWith(StudioBriefCard, { enrichment: brief, aiIncomplete: false, analyzing: false })
    const text = card.text()
    expect(text).toContain('Hiring tools engineers.')
    expect(text).toContain('New engine team')
    expect(text).toContain('Pipeline work')
    expect(text).not.toContain('Interview focus areas')
    expect(text).toContain('local · qwen')
    expect(card.get('[data-testid="studio-brief-analyze"]').text()).toBe('Refresh brief')
  })
})
