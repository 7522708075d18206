import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import AppExportMenu from '~/components/AppExportMenu.vue'
import { testI18n } from './support/i18n'

const mounted: Array<{ unmount: () => void }> = []
afterEach(() => mounted.splice(0).forEach(wrapper => wrapper.unmount()))

function mountMenu() {
  const wrapper = mount(AppExportMenu, {
    attachTo: document.body,
    props: { buttonLabel: 'Export', buttonAriaLabel: 'Export resume' },
    global: { plugins: [testI18n()] },
  })
  mounted.push(wrapper)
  return wrapper
}

const items = (wrapper: ReturnType<typeof mountMenu>) => wrapper.findAll('[role="menuitem"]')
const focusedLabel = () => document.activeElement?.getAttribute('aria-label')

describe('AppExportMenu keys', () => {
  it('lists PDF then DOCX with the action in each accessible label', async () => {
    const wrapper = mountMenu()
    await wrapper.get('button').trigger('keydown', { key: 'Enter' })
    expect(items(wrapper).map(item => [item.text(), item.attributes('aria-label')])).toEqual([
      ['PDF', 'Export PDF'],
      ['DOCX', 'Export DOCX'],
    ])
  })

  it.each([
    ['ArrowDown', 'Export PDF'],
    ['ArrowUp', 'Export DOCX'],
    ['Enter', 'Export PDF'],
    [' ', 'Export PDF'],
  ])('%j on the button opens the menu on %s', async (key, expected) => {
    const wrapper = mountMenu()
    await wrapper.get('button').trigger('keydown', { key })
    await wrapper.vm.$nextTick()
    expect(wrapper.get('button').attributes('aria-expanded')).toBe('true')
    expect(focusedLabel()).toBe(expected)
  })

  it('moves with wrap-around and jumps with Home and End', async () => {
    const wrapper = mountMenu()
    await wrapper.get('button').trigger('keydown', { key: 'ArrowDown' })
    const steps: Array<[string, string]> = [
      ['ArrowDown', 'Export DOCX'], ['ArrowDown', 'Export PDF'], ['ArrowUp', 'Export DOCX'], ['Home', 'Export PDF'], ['End', 'Export DOCX'],
    ]
    for (const [key, expected] of steps) {
      await wrapper.get(`[aria-label="${focusedLabel()}"]`).trigger('keydown', { key })
      expect(focusedLabel()).toBe(expected)
    }
  })

  it.each([['Enter'], [' ']])('%j on an item exports it, closes and returns focus', async (key) => {
    const wrapper = mountMenu()
    await wrapper.get('button').trigger('keydown', { key: 'ArrowUp' })
    await items(wrapper)[1]!.trigger('keydown', { key })
    expect(wrapper.emitted('export')).toEqual([['docx']])
    expect(items(wrapper)).toHaveLength(0)
    expect(document.activeElement).toBe(wrapper.get('button').element)
  })

  it('closes on Escape with focus back on the button, and on Tab without it', async () => {
    const wrapper = mountMenu()
    await wrapper.get('button').trigger('keydown', { key: 'ArrowDown' })
    await items(wrapper)[0]!.trigger('keydown', { key: 'Escape' })
    expect(items(wrapper)).toHaveLength(0)
    expect(document.activeElement).toBe(wrapper.get('button').element)
    await wrapper.get('button').trigger('keydown', { key: 'ArrowDown' })
    await items(wrapper)[0]!.trigger('keydown', { key: 'Tab' })
    expect(items(wrapper)).toHaveLength(0)
    expect(wrapper.emitted('export')).toBeUndefined()
  })

  it('closes on a pointer press outside', async () => {
    const wrapper = mountMenu()
    await wrapper.get('button').trigger('keydown', { key: 'Enter' })
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await wrapper.vm.$nextTick()
    expect(items(wrapper)).toHaveLength(0)
  })

  it('toggles closed with Enter on the button', async () => {
    const wrapper = mountMenu()
    await wrapper.get('button').trigger('keydown', { key: 'Enter' })
    await wrapper.get('button').trigger('keydown', { key: 'Enter' })
    expect(items(wrapper)).toHaveLength(0)
  })
})
