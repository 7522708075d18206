import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import AppCodeEditor from '~/components/AppCodeEditor.vue'
import { testI18n } from './support/i18n'

const mounted: Array<{ unmount: () => void }> = []
afterEach(() => mounted.splice(0).forEach(wrapper => wrapper.unmount()))

function mountEditor(props: Record<string, unknown>) {
  const wrapper = mount(AppCodeEditor, { attachTo: document.body, props, global: { plugins: [testI18n()] } })
  mounted.push(wrapper)
  return wrapper
}

const untilEditor = (wrapper: ReturnType<typeof mountEditor>, check: () => void = () => {}) => vi.waitFor(async () => {
  await flushPromises()
  expect(wrapper.find('.cm-editor').exists()).toBe(true)
  check()
}, { timeout: 5000 })

const editorText = (wrapper: ReturnType<typeof mountEditor>) => wrapper.get('.cm-content').text()

describe('AppCodeEditor', () => {
  it.each([
    ['json', {}, { lineNumbers: true, vim: true, minimap: true }],
    ['css', { enableVim: false, enableMinimap: false }, { lineNumbers: true, vim: false, minimap: false }],
    ['markdown', {}, { lineNumbers: false, vim: false, minimap: false }],
    ['plain', { enableMinimap: true }, { lineNumbers: false, vim: false, minimap: true }],
  ])('%s with %j builds line numbers, Vim and the minimap as expected', async (mode, overrides, expected) => {
    const wrapper = mountEditor({ modelValue: 'a', mode, ...overrides })
    await untilEditor(wrapper)
    expect({
      lineNumbers: wrapper.find('.cm-lineNumbers').exists(),
      vim: wrapper.find('.cm-vimMode').exists(),
      minimap: wrapper.find('.cm-tully-minimap').exists(),
    }).toEqual(expected)
  })

  it('rebuilds with the current text when a power toggle changes', async () => {
    const wrapper = mountEditor({ modelValue: '{"kept": true}', mode: 'json' })
    await untilEditor(wrapper, () => expect(wrapper.find('.cm-vimMode').exists()).toBe(true))
    await wrapper.setProps({ enableVim: false })
    await untilEditor(wrapper, () => expect(wrapper.find('.cm-vimMode').exists()).toBe(false))
    expect(editorText(wrapper)).toBe('{"kept": true}')
  })

  it('replaces the document when a different model value comes from outside', async () => {
    const wrapper = mountEditor({ modelValue: 'first', mode: 'plain' })
    await untilEditor(wrapper)
    await wrapper.setProps({ modelValue: 'second' })
    expect(editorText(wrapper)).toBe('second')
  })
})
