import { flushPromises, mount } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'
import AppProseField from '~/components/AppProseField.vue'
import { testI18n } from './support/i18n'

describe('AppProseField', () => {
  it('stands in with a text area, then becomes a plain editor with the same text and label', async () => {
    const wrapper = mount(AppProseField, {
      attachTo: document.body,
      props: { modelValue: 'Shipped two titles', ariaLabel: 'Summary', placeholder: 'Write a summary' },
      global: { plugins: [testI18n()] },
    })
    const standIn = wrapper.get('textarea')
    expect([(standIn.element as HTMLTextAreaElement).value, standIn.attributes('aria-label'), standIn.attributes('placeholder')])
      .toEqual(['Shipped two titles', 'Summary', 'Write a summary'])
    await standIn.setValue('Shipped three titles')
    expect(wrapper.emitted('update:modelValue')?.at(-1)).toEqual(['Shipped three titles'])

    await vi.waitFor(async () => {
      await flushPromises()
      expect(wrapper.find('.cm-editor').exists()).toBe(true)
    }, { timeout: 5000 })
    expect(wrapper.find('textarea').exists()).toBe(false)
    expect(wrapper.get('[data-editor-mode]').attributes('data-editor-mode')).toBe('plain')
    expect(wrapper.get('.cm-content').attributes('aria-label')).toBe('Summary')
    expect(wrapper.find('.cm-lineNumbers').exists()).toBe(false)
    wrapper.unmount()
  })
})
