// A lazy panel never holds up its page: the page's suspense resolves while the panel's chunk is still loading.
import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { defineAsyncComponent, defineComponent, h, Suspense } from 'vue'
import { lazyPanel } from '~/utils/ui/lazyPanel'

const Panel = defineComponent({ render: () => h('p', { 'data-testid': 'panel' }, 'panel') })

function pageWith(part: ReturnType<typeof defineComponent>) {
  // A page with async setup, like one awaiting its loader, rendering the part.
  const Page = defineComponent({
    async setup() {
      await Promise.resolve()
      return () => h('main', [h('h1', 'page'), h(part)])
    },
  })
  return mount({ render: () => h(Suspense, null, { default: () => h(Page), fallback: () => h('span', 'loading') }) })
}

const flush = () => new Promise(resolve => setTimeout(resolve, 0))

describe('lazyPanel', () => {
  it('shows the page before the panel arrives, then the panel', async () => {
    let arrive: (component: typeof Panel) => void = () => {}
    const wrapper = pageWith(lazyPanel(() => new Promise<typeof Panel>((resolve) => { arrive = resolve })))
    await flush()
    expect(wrapper.find('h1').exists()).toBe(true)
    expect(wrapper.find('[data-testid="panel"]').exists()).toBe(false)
    arrive(Panel)
    await flush()
    expect(wrapper.find('[data-testid="panel"]').exists()).toBe(true)
  })

  it('differs from a plain async component, which the page waits for', async () => {
    const wrapper = pageWith(defineAsyncComponent(() => new Promise<typeof Panel>(() => {})))
    await flush()
    expect(wrapper.find('h1').exists()).toBe(false)
    expect(wrapper.text()).toBe('loading')
  })
})
