import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import AppPagination from '~/components/AppPagination.vue'

function mountPagination(props: Partial<{ currentPage: number, totalPages: number, pageNumbers: number[] }> = {}) {
  return mount(AppPagination, {
    attachTo: document.body,
    props: {
      currentPage: 2,
      totalPages: 4,
      pageNumbers: [1, 2, 3, 4],
      summary: 'Showing 6–10 of 20',
      navigationAria: 'Pages',
      previousAria: 'Previous page',
      nextAria: 'Next page',
      pageAria: (page: number) => `Page ${page}`,
      ...props,
    },
  })
}

const pageButtons = (wrapper: ReturnType<typeof mountPagination>) =>
  wrapper.findAll('button').filter(button => /^Page \d+$/.test(button.attributes('aria-label') ?? ''))

describe('AppPagination', () => {
  it('shows only whole, distinct page numbers within range, in the given order', () => {
    const wrapper = mountPagination({ currentPage: 1, totalPages: 3, pageNumbers: [1, 2, 2, 7, 3] })
    expect(pageButtons(wrapper).map(button => button.text())).toEqual(['1', '2', '3'])
  })

  it.each([
    [{ totalPages: 1, pageNumbers: [1] }],
    [{ totalPages: 3, pageNumbers: [0, 9] }],
  ])('is hidden for %j', (props) => {
    expect(mountPagination(props).find('nav').exists()).toBe(false)
  })

  it('keeps only the current page in the tab order and disables previous and next at the ends', async () => {
    const wrapper = mountPagination({ currentPage: 1 })
    expect(pageButtons(wrapper).map(button => button.attributes('tabindex'))).toEqual(['0', '-1', '-1', '-1'])
    expect(wrapper.get('[aria-label="Previous page"]').attributes('disabled')).toBeDefined()
    expect(wrapper.get('[aria-label="Next page"]').attributes('disabled')).toBeUndefined()
    await wrapper.setProps({ currentPage: 4 })
    expect(wrapper.get('[aria-label="Next page"]').attributes('disabled')).toBeDefined()
  })

  it.each([
    ['ArrowRight', 2, 3],
    ['ArrowLeft', 2, 1],
    ['ArrowRight', 4, 1],
    ['ArrowLeft', 1, 4],
    ['Home', 3, 1],
    ['End', 2, 4],
  ])('%s on page %i selects page %i and focuses it', async (key, current, expected) => {
    const wrapper = mountPagination({ currentPage: current })
    const buttons = pageButtons(wrapper)
    await buttons[current - 1]!.trigger('keydown', { key })
    expect(wrapper.emitted('update:currentPage')).toEqual([[expected]])
    expect(document.activeElement).toBe(buttons[expected - 1]!.element)
    wrapper.unmount()
  })

  it('emits only a different page', async () => {
    const wrapper = mountPagination({ currentPage: 2 })
    await pageButtons(wrapper)[1]!.trigger('click')
    expect(wrapper.emitted('update:currentPage')).toBeUndefined()
    await wrapper.get('[aria-label="Next page"]').trigger('click')
    expect(wrapper.emitted('update:currentPage')).toEqual([[3]])
  })
})
