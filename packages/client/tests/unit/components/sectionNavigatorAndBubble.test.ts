import { mount, RouterLinkStub } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import AIChatBubble from '~/components/AIChatBubble.vue'
import WorkspaceSectionNavigator from '~/components/WorkspaceSectionNavigator.vue'
import { testI18n } from './support/i18n'

const global = { plugins: [testI18n()], stubs: { NuxtLink: RouterLinkStub } }

describe('WorkspaceSectionNavigator', () => {
  const sections = [
    { id: 'profile', labelKey: 'nav.dashboard', iconName: 'IconDocumentText' },
    { id: 'brand', labelKey: 'nav.settings', descriptionKey: 'nav.page', iconName: 'IconPencil' },
  ]
  const mountNavigator = (activeSection: string) => mount(WorkspaceSectionNavigator, {
    props: {
      sections, activeSection, ariaLabelKey: 'a11y.mainNavigation', fallbackDescriptionKey: 'nav.language',
      buildRoute: (id: string) => `/settings?section=${id}`, badgeById: { brand: 3 },
    },
    global,
  })

  it.each([
    ['brand', 'Settings', 'Page', 'brand'],
    ['profile', 'Dashboard', 'Language', 'profile'],
    ['unknown', 'Dashboard', 'Language', 'profile'],
  ])('active %s shows %s with description %s and marks the %s tab', (active, heading, description, current) => {
    const wrapper = mountNavigator(active)
    expect(wrapper.get('h2').text()).toBe(heading)
    expect(wrapper.get('h2 + p').text()).toBe(description)
    const tabs = wrapper.findAllComponents(RouterLinkStub)
    expect(tabs.map(tab => tab.props('to'))).toEqual(['/settings?section=profile', '/settings?section=brand'])
    expect(tabs.map(tab => tab.attributes('aria-current'))).toEqual(sections.map(section => (section.id === current ? 'page' : undefined)))
    expect(tabs[1]!.text()).toContain('3')
  })
})

describe('AIChatBubble', () => {
  const mountBubble = (props: Record<string, unknown>) => mount(AIChatBubble, {
    props: { userLabel: 'sam', assistantLabel: 'Tully', locale: 'en-US', ...props },
    global,
  })

  it('places assistant and user messages on their sides with their avatars', () => {
    const assistant = mountBubble({ message: { role: 'assistant', content: 'Hi' } })
    const user = mountBubble({ message: { role: 'user', content: 'Hello\nthere' } })
    expect(assistant.get('.chat').classes()).toContain('chat-start')
    expect(user.get('.chat').classes()).toContain('chat-end')
    expect(user.get('.chat-image').text()).toBe('S')
    expect(user.get('.chat-bubble p').classes()).toContain('whitespace-pre-wrap')
  })

  it.each([
    [{ isStreaming: true, isLatestAssistant: true, message: { role: 'assistant', content: '' } }, true, true, true],
    [{ isStreaming: true, isLatestAssistant: true, message: { role: 'assistant', content: 'Partial' } }, false, true, true],
    [{ isStreaming: true, isLatestAssistant: false, message: { role: 'assistant', content: '' } }, true, false, false],
    [{ isStreaming: false, isLatestAssistant: true, message: { role: 'assistant', content: 'Done' } }, false, false, false],
  ])('%j: loader %s, footer %s, online avatar %s', (props, loader, footer, online) => {
    const wrapper = mountBubble(props)
    expect(wrapper.find('[aria-label="Generating response..."]').exists()).toBe(loader)
    expect(wrapper.findAll('.chat-footer').some(node => node.text() === 'Generating response...')).toBe(footer)
    expect(wrapper.get('.chat-image').classes().includes('avatar-online')).toBe(online)
  })

  it('shows provider, model and confidence badges and a spoken label with the time', () => {
    const wrapper = mountBubble({
      isStreaming: true,
      message: { role: 'assistant', content: 'Answer', provider: 'local', model: 'llama3.2', confidence: 87, timestamp: '2026-01-02T09:05:00Z' },
      contextChips: ['Job: Gameplay Engineer'],
    })
    expect(wrapper.findAll('.badge').map(badge => badge.text())).toEqual(['Job: Gameplay Engineer', 'local', 'llama3.2', '87%'])
    expect(wrapper.get('.chat').attributes('aria-label')).toMatch(/^Tully, at \d{1,2}:05.*, Generating response\.\.\.$/)
  })
})
