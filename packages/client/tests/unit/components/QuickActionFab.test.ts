import { mount, RouterLinkStub } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import QuickActionFab from '~/components/QuickActionFab.vue'
import { testI18n } from './support/i18n'

const mounted: Array<{ unmount: () => void }> = []
afterEach(() => mounted.splice(0).forEach(wrapper => wrapper.unmount()))

function mountFab(path = '/jobs/j1', query: Record<string, string> = { studio: 's1', resumeId: 'r1' }) {
  const wrapper = mount(QuickActionFab, {
    attachTo: document.body,
    props: { path, query, brandName: 'TullyForge' },
    global: { plugins: [testI18n()], stubs: { NuxtLink: RouterLinkStub } },
  })
  mounted.push(wrapper)
  return wrapper
}

const button = (wrapper: ReturnType<typeof mountFab>) => wrapper.get('[data-testid="quick-fab"]')
const focusedAction = () => document.activeElement?.getAttribute('data-quick-action')
const links = (wrapper: ReturnType<typeof mountFab>) => wrapper.findAllComponents(RouterLinkStub)

describe('quick-action button', () => {
  it.each([['ArrowDown'], ['Enter'], [' ']])('%j opens the menu and focuses the first link', async (key) => {
    const wrapper = mountFab()
    await button(wrapper).trigger('keydown', { key })
    await wrapper.vm.$nextTick()
    expect(button(wrapper).attributes('aria-expanded')).toBe('true')
    expect(focusedAction()).toBe('resume')
    expect(wrapper.get('[role="menu"]').attributes('aria-label')).toBe('TullyForge quick actions')
  })

  it('moves with wrap-around, jumps to the ends and closes on Escape with the focus back on the button', async () => {
    const wrapper = mountFab()
    await button(wrapper).trigger('keydown', { key: 'ArrowDown' })
    const menu = wrapper.get('[role="menu"]')
    const steps: Array<[string, string]> = [['ArrowUp', 'jobs'], ['ArrowDown', 'resume'], ['End', 'jobs'], ['Home', 'resume'], ['ArrowDown', 'ai-chat']]
    for (const [key, expected] of steps) {
      await menu.trigger('keydown', { key })
      expect(focusedAction()).toBe(expected)
    }
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await wrapper.vm.$nextTick()
    expect(wrapper.find('[role="menu"]').exists()).toBe(false)
    expect(document.activeElement).toBe(button(wrapper).element)
  })

  it('passes the page context only to targets that accept it', async () => {
    const wrapper = mountFab('/jobs/j1', { studio: 's1', resumeId: 'r1' })
    await button(wrapper).trigger('keydown', { key: 'Enter' })
    expect(links(wrapper).map(link => link.props('to'))).toEqual([
      { path: '/resume', query: {} },
      { path: '/ai/chat', query: { studio: 's1', job: 'j1', resumeId: 'r1' } },
      { path: '/jobs', query: {} },
    ])
  })

  it('closes on a route change and on a press outside', async () => {
    const wrapper = mountFab()
    await button(wrapper).trigger('keydown', { key: 'Enter' })
    await wrapper.setProps({ path: '/studios' })
    expect(wrapper.find('[role="menu"]').exists()).toBe(false)
    await button(wrapper).trigger('keydown', { key: 'Enter' })
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await wrapper.vm.$nextTick()
    expect(wrapper.find('[role="menu"]').exists()).toBe(false)
  })
})
