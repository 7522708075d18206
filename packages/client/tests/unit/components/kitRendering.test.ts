import { mount, RouterLinkStub } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import BootstrapErrorAlert from '~/components/BootstrapErrorAlert.vue'
import EmptyState from '~/components/EmptyState.vue'
import LoadingSkeleton from '~/components/LoadingSkeleton.vue'
import UiGlassCard from '~/components/UiGlassCard.vue'
import UiRadialMeter from '~/components/UiRadialMeter.vue'
import { testI18n } from './support/i18n'

const global = { plugins: [testI18n()], stubs: { NuxtLink: RouterLinkStub } }

describe('BootstrapErrorAlert retry', () => {
  it.each([
    [{ retryLabel: 'Retry', retryAriaLabel: 'Retry loading jobs' }, true],
    [{ retryLabel: 'Retry' }, false],
    [{ retryLabel: '  ', retryAriaLabel: 'Retry loading jobs' }, false],
    [{}, false],
  ])('with %j shows a retry button: %s', (props, shown) => {
    const wrapper = mount(BootstrapErrorAlert, { props: { title: 'Failed', message: 'Down', ...props } })
    expect(wrapper.find('button').exists()).toBe(shown)
  })

  it('emits retry and carries the accessible label and severity', async () => {
    const wrapper = mount(BootstrapErrorAlert, { props: { retryLabel: 'Retry', retryAriaLabel: 'Retry loading', severity: 'warning' } })
    await wrapper.get('button').trigger('click')
    expect(wrapper.emitted('retry')).toHaveLength(1)
    expect(wrapper.get('button').attributes('aria-label')).toBe('Retry loading')
    expect(wrapper.get('[role="alert"]').classes()).toContain('alert-warning')
  })
})

describe('EmptyState call to action', () => {
  const base = { titleKey: 'workspaceSearch.noResults.title', ctaLabelKey: 'workspaceSearch.noResults.cta' }

  it.each([
    [{ ctaTo: '/jobs' }, 'link', 'Clear search'],
    [{ ctaTo: '  ' }, 'button', 'Clear search'],
    [{ ctaAriaKey: 'workspaceSearch.close' }, 'button', 'Close search'],
  ])('%j renders a %s labelled %s', (props, kind, label) => {
    const wrapper = mount(EmptyState, { props: { ...base, ...props }, global })
    const link = wrapper.findComponent(RouterLinkStub)
    expect(link.exists()).toBe(kind === 'link')
    const control = kind === 'link' ? link : wrapper.get('button')
    expect(control.attributes('aria-label')).toBe(label)
  })

  it('shows no call to action without a label, a text symbol when given, and emits cta from its button', async () => {
    expect(mount(EmptyState, { props: { titleKey: 'workspaceSearch.noResults.title' }, global }).find('button').exists()).toBe(false)
    const wrapper = mount(EmptyState, { props: { ...base, icon: '🎮' }, global })
    expect(wrapper.text()).toContain('🎮')
    expect(wrapper.find('svg').exists()).toBe(false)
    await wrapper.get('button').trigger('click')
    expect(wrapper.emitted('cta')).toHaveLength(1)
  })
})

describe('LoadingSkeleton', () => {
  it.each([
    [{}, 3],
    [{ lines: 8 }, 8],
    [{ lines: 0 }, 3],
  ])('%j draws %i bars with the last one shorter', (props, bars) => {
    const wrapper = mount(LoadingSkeleton, { props, global })
    const lines = wrapper.findAll('.skeleton')
    expect(lines).toHaveLength(bars)
    expect(lines.at(-1)!.classes()).toContain('w-3/5')
    expect(wrapper.get('[role="status"]').attributes('aria-label')).toBe('Loading')
  })

  it.each([['cards', 18], ['stats', 6]] as const)('variant %s draws its placeholders', (variant, bars) => {
    expect(mount(LoadingSkeleton, { props: { variant }, global }).findAll('.skeleton')).toHaveLength(bars)
  })
})

describe('UiRadialMeter and UiGlassCard', () => {
  it('reports the clamped value as a progress bar', () => {
    const wrapper = mount(UiRadialMeter, { props: { value: 150, max: 0, ariaLabel: 'Readiness' } })
    const bar = wrapper.get('[role="progressbar"]')
    expect([bar.attributes('aria-valuenow'), bar.attributes('aria-valuemax')]).toEqual(['100', '100'])
  })

  it.each([[-4, '0ms'], [3, '120ms'], [40, '440ms']])('stagger index %i delays the entrance by %s', (staggerIndex, delay) => {
    const wrapper = mount(UiGlassCard, { props: { staggerIndex }, global })
    expect(wrapper.get('article').attributes('style')).toContain(`animation-delay: ${delay}`)
  })

  it('becomes one link when given a target, and none when disabled', () => {
    expect(mount(UiGlassCard, { props: { to: '/jobs/1', linkAriaLabel: 'Open job' }, global }).findComponent(RouterLinkStub).props('to')).toBe('/jobs/1')
    expect(mount(UiGlassCard, { props: { to: '/jobs/1', disabled: true }, global }).findComponent(RouterLinkStub).exists()).toBe(false)
  })
})
