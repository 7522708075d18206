// The block editor with the real Tiptap in happy-dom: what it shows and reports, and what it leaves alone.
import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import AppBlockEditor from '~/components/AppBlockEditor.vue'
import { testI18n } from './support/i18n'

const mounted: Array<{ unmount: () => void }> = []
afterEach(() => mounted.splice(0).forEach(wrapper => wrapper.unmount()))

function mountEditor(props: Record<string, unknown>) {
  const wrapper = mount(AppBlockEditor, {
    attachTo: document.body,
    props: { ariaLabel: 'Letter', ...props, 'onUpdate:modelValue': (value: string) => wrapper.setProps({ modelValue: value }) },
    global: { plugins: [testI18n()] },
  })
  mounted.push(wrapper)
  return wrapper
}

const untilReady = (wrapper: ReturnType<typeof mountEditor>) => vi.waitFor(async () => {
  await flushPromises()
  expect(wrapper.find('.ProseMirror').exists()).toBe(true)
}, { timeout: 5000 })

type Exposed = { undo: () => void, redo: () => void, openFind: () => Promise<void> }
const exposed = (wrapper: ReturnType<typeof mountEditor>) => wrapper.vm as unknown as Exposed

describe('AppBlockEditor', () => {
  it('stands in with a labelled text area that reports edits until the editor arrives', async () => {
    const wrapper = mountEditor({ modelValue: 'Draft' })
    const area = wrapper.get('textarea')
    expect(area.attributes('aria-label')).toBe('Letter')
    await area.setValue('Draft typed early')
    expect(wrapper.emitted('edited')).toHaveLength(1)
    await untilReady(wrapper)
    expect(wrapper.get('.ProseMirror').text()).toContain('Draft typed early')
  })

  it('someone typing in the stand-in goes on typing in the editor when it arrives', async () => {
    const wrapper = mountEditor({ modelValue: 'Draft' })
    ;(wrapper.get('textarea').element as HTMLTextAreaElement).focus()
    await untilReady(wrapper)
    await vi.waitFor(() => expect(wrapper.get('.ProseMirror').element.contains(document.activeElement)).toBe(true))
  })

  it('shows paragraphs and hard breaks only, and an equal value does not reset the document', async () => {
    const wrapper = mountEditor({ modelValue: 'Dear team,\nHello\n\nBody' })
    await untilReady(wrapper)
    const editor = wrapper.get('.ProseMirror')
    expect(editor.findAll('p')).toHaveLength(2)
    expect(editor.findAll('br').length).toBeGreaterThanOrEqual(1)
    expect(editor.attributes('aria-label')).toBe('Letter')
    const firstParagraph = editor.element.querySelector('p')
    await wrapper.setProps({ modelValue: 'Dear team,\nHello\n\nBody' })
    expect(editor.element.querySelector('p')).toBe(firstParagraph)
    expect(wrapper.emitted('edited')).toBeUndefined()
  })

  it('a new value from outside is no user edit, and Undo brings the previous draft back as one step', async () => {
    const wrapper = mountEditor({ modelValue: 'Old draft' })
    await untilReady(wrapper)
    await wrapper.setProps({ modelValue: 'New first\n\nNew second' })
    expect(wrapper.get('.ProseMirror').findAll('p')).toHaveLength(2)
    expect(wrapper.emitted('edited')).toBeUndefined()
    exposed(wrapper).undo()
    await flushPromises()
    expect(wrapper.get('.ProseMirror').text()).toBe('Old draft')
    expect(wrapper.emitted('update:modelValue')?.at(-1)).toEqual(['Old draft'])
    expect(wrapper.emitted('edited')).toHaveLength(1)
    exposed(wrapper).redo()
    await flushPromises()
    expect(wrapper.emitted('update:modelValue')?.at(-1)).toEqual(['New first\n\nNew second'])
  })

  it('is read-only while asked to be', async () => {
    const wrapper = mountEditor({ modelValue: 'Text', readonly: true })
    await untilReady(wrapper)
    expect(wrapper.get('.ProseMirror').attributes('contenteditable')).toBe('false')
    await wrapper.setProps({ readonly: false })
    expect(wrapper.get('.ProseMirror').attributes('contenteditable')).toBe('true')
  })

  it('finds matches, counts them and steps through them', async () => {
    const wrapper = mountEditor({ modelValue: 'Shaders and tools.\n\nMore shaders, more SHADERS.' })
    await untilReady(wrapper)
    await exposed(wrapper).openFind()
    const bar = wrapper.get('[data-testid="block-editor-find"]')
    await bar.get('input').setValue('shaders')
    await flushPromises()
    expect(wrapper.findAll('.block-find-match')).toHaveLength(3)
    expect(bar.text()).toContain('1 of 3')
    await bar.findAll('button')[1]!.trigger('click')
    expect(bar.text()).toContain('2 of 3')
    await bar.findAll('button')[0]!.trigger('click')
    await bar.findAll('button')[0]!.trigger('click')
    expect(bar.text()).toContain('3 of 3')
    await bar.get('input').setValue('nothing here')
    expect(bar.text()).toContain('No matches')
    expect(wrapper.findAll('.block-find-match')).toHaveLength(0)
  })
})
