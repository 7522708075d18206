import { flushPromises, mount, RouterLinkStub } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import WorkspaceOmniSearch from '~/components/WorkspaceOmniSearch.vue'
import { testI18n } from './support/i18n'

const mounted: Array<{ unmount: () => void }> = []
beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  mounted.splice(0).forEach(wrapper => wrapper.unmount())
  vi.useRealTimers()
})

function mountSearch(api: Partial<{ search: any, autocomplete: any }> = {}) {
  const searchApi = {
    search: vi.fn(api.search ?? (async () => ({ data: { results: [] }, error: null }))),
    autocomplete: vi.fn(api.autocomplete ?? (async () => ({ data: [], error: null }))),
  }
  const wrapper = mount(WorkspaceOmniSearch, {
    attachTo: document.body,
    props: { open: true, searchApi },
    global: { plugins: [testI18n()], stubs: { teleport: true, NuxtLink: RouterLinkStub } },
  })
  mounted.push(wrapper)
  return { wrapper, searchApi }
}

const area = (wrapper: ReturnType<typeof mountSearch>['wrapper']) => wrapper.get('[data-testid="workspace-search-area"]')

async function type(wrapper: ReturnType<typeof mountSearch>['wrapper'], text: string) {
  await wrapper.get('input').setValue(text)
}

describe('workspace search dialog', () => {
  it('sends nothing for one character and shows the start-typing state', async () => {
    const { wrapper, searchApi } = mountSearch()
    await type(wrapper, 'a')
    vi.advanceTimersByTime(500)
    await wrapper.get('form').trigger('submit')
    await flushPromises()
    expect(searchApi.autocomplete).not.toHaveBeenCalled()
    expect(searchApi.search).not.toHaveBeenCalled()
    expect(area(wrapper).attributes('data-view')).toBe('start-typing')
    expect(area(wrapper).text()).toContain('Start typing to search')
    expect(wrapper.get('button[type="submit"]').attributes('disabled')).toBeDefined()
  })

  it('asks for suggestions 180 ms after the last keystroke, with the trimmed prefix', async () => {
    const { wrapper, searchApi } = mountSearch({
      autocomplete: async () => ({ data: [{ text: 'unity developer', type: 'jobs' }, { type: 'skills' }], error: null }),
    })
    await type(wrapper, ' un')
    vi.advanceTimersByTime(100)
    await type(wrapper, ' uni ')
    vi.advanceTimersByTime(179)
    expect(searchApi.autocomplete).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(searchApi.autocomplete.mock.calls).toEqual([['uni']])
    expect(area(wrapper).attributes('data-view')).toBe('suggestions')
    expect(area(wrapper).text()).toContain('unity developer')
  })

  it('searches a chosen suggestion and navigates by result type, closing and clearing the dialog', async () => {
    const { wrapper, searchApi } = mountSearch({
      autocomplete: async () => ({ data: [{ text: 'riot', type: 'studios' }], error: null }),
      search: async () => ({
        data: { results: [{ type: 'studios', id: 's 1', title: 'Riot Games' }, { type: 'mystery', id: 'x' }] },
        error: null,
      }),
    })
    await type(wrapper, 'ri')
    vi.advanceTimersByTime(180)
    await flushPromises()
    await area(wrapper).get('button').trigger('click')
    await flushPromises()
    expect(searchApi.search.mock.calls).toEqual([['riot']])
    expect((wrapper.get('input').element as HTMLInputElement).value).toBe('riot')
    const results = area(wrapper).findAll('li button')
    expect(results).toHaveLength(1)
    expect(results[0]!.text()).toContain('Studio')
    await results[0]!.trigger('click')
    expect(wrapper.emitted('navigate')).toEqual([['/studios/s%201']])
    expect(wrapper.emitted('update:open')).toEqual([[false]])
    expect((wrapper.get('input').element as HTMLInputElement).value).toBe('')
  })

  it('writes the trimmed query back on submit and shows "No results" with a clear action', async () => {
    const { wrapper, searchApi } = mountSearch()
    await type(wrapper, '  zelda  ')
    await wrapper.get('form').trigger('submit')
    await flushPromises()
    expect(searchApi.search.mock.calls).toEqual([['zelda']])
    expect((wrapper.get('input').element as HTMLInputElement).value).toBe('zelda')
    expect(area(wrapper).text()).toContain('No results')
    await area(wrapper).get('button').trigger('click')
    expect((wrapper.get('input').element as HTMLInputElement).value).toBe('')
    expect(area(wrapper).attributes('data-view')).toBe('start-typing')
  })

  it('leaves the dialog as it was and reports a failed search', async () => {
    const { wrapper } = mountSearch({ search: async () => ({ data: null, error: new Error('boom') }) })
    await type(wrapper, 'godot')
    await wrapper.get('form').trigger('submit')
    await flushPromises()
    expect(wrapper.emitted('failed')?.[0]?.[0]).toMatchObject({ message: 'Workspace search failed' })
    expect((wrapper.get('input').element as HTMLInputElement).value).toBe('godot')
    expect(wrapper.emitted('update:open')).toBeUndefined()
  })

  it('keeps failed suggestions silent and drops a pending one on close', async () => {
    const { wrapper, searchApi } = mountSearch({ autocomplete: async () => { throw new Error('down') } })
    await type(wrapper, 'ab')
    vi.advanceTimersByTime(180)
    await flushPromises()
    expect(wrapper.emitted('failed')).toBeUndefined()
    await type(wrapper, 'abc')
    await wrapper.setProps({ open: false })
    vi.advanceTimersByTime(500)
    expect(searchApi.autocomplete).toHaveBeenCalledTimes(1)
  })
})
