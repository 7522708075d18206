import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import AppModalFrame from '~/components/AppModalFrame.vue'
import ConfirmDialog from '~/components/ConfirmDialog.vue'
import { testI18n } from './support/i18n'

const mounted: Array<{ unmount: () => void }> = []
afterEach(() => mounted.splice(0).forEach(wrapper => wrapper.unmount()))

const settle = async () => {
  await nextTick()
  await nextTick()
}

function mountFrame(content: () => unknown) {
  const wrapper = mount(AppModalFrame, {
    attachTo: document.body,
    props: { open: false, closeAriaLabel: 'Close' },
    slots: { default: content },
    global: { plugins: [testI18n()], stubs: { teleport: true } },
  })
  mounted.push(wrapper)
  return wrapper
}

const active = () => document.activeElement as HTMLElement | null
const tab = (shiftKey = false) => {
  active()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true }))
}

describe('AppModalFrame focus trap', () => {
  it('focuses the first focusable element and wraps Tab at both ends, skipping disabled and hidden ones', async () => {
    const wrapper = mountFrame(() => [
      h('input', { id: 'name' }),
      h('button', { id: 'save' }, 'Save'),
      h('button', { id: 'disabled', disabled: true }, 'off'),
      h('button', { id: 'hidden', style: 'display: none' }, 'hidden'),
      h('a', { id: 'no-href' }, 'not focusable'),
    ])
    await wrapper.setProps({ open: true })
    await settle()
    const close = active()
    expect(close?.getAttribute('aria-label')).toBe('Close')
    tab(true)
    expect(active()?.id).toBe('save')
    tab()
    expect(active()).toBe(close)
    document.getElementById('name')!.focus()
    tab()
    expect(active()?.id).toBe('name') // the middle is left to the browser
  })

  it('pulls the focus back in when it sits outside the dialog', async () => {
    const outside = document.createElement('button')
    document.body.append(outside)
    const wrapper = mountFrame(() => h('button', { id: 'only' }, 'Only'))
    await wrapper.setProps({ open: true })
    await settle()
    outside.focus()
    wrapper.get('[role="dialog"]').element.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', bubbles: true }))
    expect(active()?.getAttribute('aria-label')).toBe('Close')
    outside.remove()
  })

  it.each([
    ['Escape', (wrapper: ReturnType<typeof mountFrame>) => wrapper.get('[role="dialog"]').trigger('keydown', { key: 'Escape' })],
    ['the close button', (wrapper: ReturnType<typeof mountFrame>) => wrapper.get('[aria-label="Close"]').trigger('click')],
    ['the backdrop', (wrapper: ReturnType<typeof mountFrame>) => wrapper.get('.modal-backdrop').trigger('click')],
  ])('%s emits update:open false and close', async (_name, act) => {
    const wrapper = mountFrame(() => h('p', 'body'))
    await wrapper.setProps({ open: true })
    await settle()
    await act(wrapper)
    expect(wrapper.emitted('update:open')).toEqual([[false]])
    expect(wrapper.emitted('close')).toHaveLength(1)
  })

  it('returns the focus to where it was when it closes', async () => {
    const opener = document.createElement('button')
    document.body.append(opener)
    opener.focus()
    const wrapper = mountFrame(() => h('button', 'inside'))
    await wrapper.setProps({ open: true })
    await settle()
    expect(active()).not.toBe(opener)
    await wrapper.setProps({ open: false })
    await settle()
    expect(active()).toBe(opener)
    opener.remove()
  })
})

describe('ConfirmDialog focus', () => {
  const Host = defineComponent({
    props: { focusPrimary: Boolean, variant: { type: String, default: 'default' } },
    setup(props) {
      return () => h(ConfirmDialog, {
        id: 'delete-job', open: true, title: 'Delete job?', message: 'This cannot be undone.',
        variant: props.variant as 'default' | 'danger', focusPrimary: props.focusPrimary,
      })
    },
  })

  it.each([
    [false, 'danger', 'Cancel', ['0', '-1']],
    [true, 'danger', 'Confirm', ['-1', '0']],
    [false, 'default', 'Cancel', ['0', '-1']],
  ])('focusPrimary %s with variant %s focuses %s and tabs only to it', async (focusPrimary, variant, expected, tabIndexes) => {
    const wrapper = mount(Host, { attachTo: document.body, props: { focusPrimary, variant }, global: { plugins: [testI18n()], stubs: { teleport: true } } })
    mounted.push(wrapper)
    await settle()
    expect(active()?.textContent?.trim()).toBe(expected)
    const buttons = wrapper.findAll('.modal-action button')
    expect(buttons.map(button => button.attributes('tabindex'))).toEqual(tabIndexes)
    expect(buttons[1]!.classes()).toContain(variant === 'danger' ? 'btn-error' : 'btn-primary')
    expect(wrapper.get('[role="dialog"]').attributes('aria-labelledby')).toBe('delete-job-title')
    expect(wrapper.get('#delete-job-message').text()).toBe('This cannot be undone.')
  })

  it('emits confirm or cancel and closes', async () => {
    const wrapper = mount(ConfirmDialog, {
      attachTo: document.body,
      props: { id: 'x', open: true, title: 'Sure?' },
      global: { plugins: [testI18n()], stubs: { teleport: true } },
    })
    mounted.push(wrapper)
    await settle()
    await wrapper.get('.btn-primary').trigger('click')
    await wrapper.get('.btn-ghost.modal-action button, .modal-action .btn-ghost').trigger('click')
    expect(wrapper.emitted('confirm')).toHaveLength(1)
    expect(wrapper.emitted('cancel')).toHaveLength(1)
    expect(wrapper.emitted('update:open')).toEqual([[false], [false]])
  })
})
