import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import ToastContainer from '~/components/ToastContainer.vue'
import type { Toast } from '~/utils/ui/toastService'
import { createToastService } from '~/utils/ui/toastService'
import { provideForTest, resetNuxtStandIn, useState } from '../support/nuxt-imports'
import { testI18n } from './support/i18n'

afterEach(resetNuxtStandIn)

function setup() {
  const toast = createToastService(useState<Toast[]>('ui-toasts', () => []))
  provideForTest({ toast })
  const wrapper = mount(ToastContainer, { global: { plugins: [testI18n()] } })
  return { toast, wrapper }
}

describe('ToastContainer', () => {
  it('announces errors assertively as alerts and the rest politely, with title and message', async () => {
    const { toast, wrapper } = setup()
    toast.error('Could not save', { durationMs: 0 })
    toast.success('Saved', { durationMs: 0 })
    await nextTick()
    const items = wrapper.findAll('[data-toast-type]')
    expect(items.map(item => [item.attributes('role'), item.attributes('aria-live'), item.text()])).toEqual([
      ['alert', 'assertive', 'ErrorCould not save'],
      ['status', 'polite', 'SuccessSaved'],
    ])
    expect(wrapper.get('section').attributes('aria-label')).toBe('Notifications')
  })

  it('dismisses a toast with its button', async () => {
    const { toast, wrapper } = setup()
    toast.info('First', { durationMs: 0 })
    toast.info('Second', { durationMs: 0 })
    await nextTick()
    await wrapper.findAll('button[aria-label="Dismiss notification"]')[0]!.trigger('click')
    expect(wrapper.findAll('[data-toast-type]').map(item => item.text())).toEqual(['InfoSecond'])
  })
})
