// The workspace frame's own wiring, mounted with its shell parts stubbed: what the user sees when a search fails.
import { flushPromises, mount, RouterLinkStub } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { reactive, ref } from 'vue'
import DefaultLayout from '~/layouts/default.vue'
import { createToastService, type Toast } from '~/utils/ui/toastService'
import { ApiError } from '~/utils/transport/apiClient'
import { DIAGNOSTIC_EVENT, type DiagnosticRecord } from '~/utils/diagnostics'
import { STATE_SLOTS } from '~/utils/stateSlots'
import { testI18n } from '../components/support/i18n'
import { provideForTest, resetNuxtStandIn, useState } from '../support/nuxt-imports'

const mounted: Array<{ unmount: () => void }> = []
afterEach(() => {
  mounted.splice(0).forEach(wrapper => wrapper.unmount())
  resetNuxtStandIn()
})

function mountLayout(search: () => Promise<unknown>) {
  const i18n = testI18n()
  provideForTest({
    api: { api: { settings: {}, search: { get: search, autocomplete: { get: async () => ({ data: [], error: null }) } } } },
    i18n: i18n.global,
    toast: createToastService(useState<Toast[]>(STATE_SLOTS.uiToasts, () => [])),
    route: reactive({ path: '/', fullPath: '/', query: {} }),
    router: { push: async () => undefined, currentRoute: ref({ path: '/', fullPath: '/', query: {} }) },
  })
  const wrapper = mount(DefaultLayout, {
    attachTo: document.body,
    global: {
      plugins: [i18n],
      stubs: { teleport: true, NuxtLink: RouterLinkStub, ShellNavbar: true, ShellSidebar: true, ShellDock: true, QuickActionFab: true },
    },
  })
  mounted.push(wrapper)
  return wrapper
}

async function searchFor(wrapper: ReturnType<typeof mountLayout>, text: string) {
  window.dispatchEvent(new Event('tully:open-omni-search'))
  // The dialog is loaded on its first opening.
  const input = await vi.waitFor(() => wrapper.get('[data-testid="workspace-search-input"]'))
  await input.setValue(text)
  await wrapper.get('form[role="search"]').trigger('submit')
  await flushPromises()
}

describe('the default layout', () => {
  it('shows a failed workspace search as an error toast and logs it with its cause, keeping the page', async () => {
    const diagnostics: DiagnosticRecord[] = []
    const listen = (event: Event) => diagnostics.push((event as CustomEvent<DiagnosticRecord>).detail)
    window.addEventListener(DIAGNOSTIC_EVENT, listen)
    try {
      const refused = new ApiError(500, { error: 'internal', message: 'The index is busy.' })
      const wrapper = mountLayout(async () => ({ data: null, error: refused, status: 500 }))
      await searchFor(wrapper, 'godot')

      const alerts = wrapper.findAll('[role="alert"][data-toast-type="error"]')
      expect(alerts.map(alert => alert.text())).toEqual(['ErrorWorkspace search failed'])
      expect(diagnostics).toEqual([
        expect.objectContaining({ scope: 'workspace-search', level: 'error', values: ['Workspace search failed', refused] }),
      ])
      expect(wrapper.find('#main-content').exists()).toBe(true)
    }
    finally {
      window.removeEventListener(DIAGNOSTIC_EVENT, listen)
    }
  })
})
