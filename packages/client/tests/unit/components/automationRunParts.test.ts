import { mount, RouterLinkStub } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import RunDetailStats from '~/components/automation/RunDetailStats.vue'
import RunHistoryTable from '~/components/automation/RunHistoryTable.vue'
import RunScreenshots from '~/components/automation/RunScreenshots.vue'
import { runDetailView } from '~/utils/pages/automation/runDetail'
import { normalizeRun } from '~/utils/records/runs/runRecord'
import { testI18n } from './support/i18n'

const mounted: Array<{ unmount: () => void }> = []
afterEach(() => mounted.splice(0).forEach(wrapper => wrapper.unmount()))

function mountWith<T>(component: T, props: Record<string, unknown>) {
  const wrapper = mount(component as never, {
    props, attachTo: document.body, global: { plugins: [testI18n()], stubs: { NuxtLink: RouterLinkStub } },
  })
  mounted.push(wrapper)
  return wrapper
}

const run = (id: string, extra: Record<string, unknown> = {}) => normalizeRun({
  id, type: 'scrape', status: 'running', createdAt: '2026-03-01T10:00:00.000Z', updatedAt: '2026-03-01T10:05:00.000Z', ...extra,
})!

describe('run detail figures', () => {
  it.each([
    [{ target: 'studios' }, '1 field'],
    [{ target: 'studios', schedule: {}, extra: 1 }, '3 fields'],
    [null, 'No input recorded'],
  ])('counts the input %j as "%s"', (input, text) => {
    const stats = mountWith(RunDetailStats, { view: runDetailView(run('run-stats-1', { input })) })
    expect(stats.text()).toContain(text)
  })

  it('shows the status, the percentage and the run error\'s message', () => {
    const stats = mountWith(RunDetailStats, {
      view: runDetailView(run('run-stats-2', { status: 'cancelled', progress: 40, error: { code: 'AUTOMATION_CANCELLED', message: 'Run cancelled by the user.' } })),
    })
    expect(stats.get('[data-testid="run-detail-status"]').text()).toBe('Cancelled')
    expect(stats.get('[data-testid="run-detail-percent"]').text()).toBe('40% complete')
    expect(stats.text()).toContain('Yes')
    expect(stats.text()).toContain('Run cancelled by the user.')
    expect(mountWith(RunDetailStats, {}).get('[data-testid="run-detail-status"]').text()).toBe('Loading...')
  })
})

describe('run history table', () => {
  it('marks live rows and fills every cell', () => {
    const table = mountWith(RunHistoryTable, {
      runs: [
        run('run-row-live', { progress: 25, input: { jobUrl: 'https://jobs.studio.test/7' } }),
        run('run-row-done', { status: 'cancelled', type: 'job_apply' }),
      ],
    })
    const [live, done] = table.findAll('[data-testid="run-row"]')
    expect(live!.attributes('data-live')).toBe('true')
    expect(live!.text()).toContain('Live')
    expect(live!.get('[data-testid="run-progress"]').text()).toBe('25%')
    expect(live!.text()).toContain('jobs.studio.test')
    expect(done!.attributes('data-live')).toBeUndefined()
    expect(done!.get('[data-testid="run-status"]').text()).toBe('Cancelled')
    expect(done!.get('[data-testid="run-progress"]').text()).toBe('N/A')
    expect(done!.text()).toContain('Job Apply')
    expect(done!.findComponent(RouterLinkStub).props('to')).toBe('/automation/runs/run-row-done')
  })
})

describe('run screenshots', () => {
  it('draws loaded pictures with a link that opens them alone, and says which could not load', async () => {
    const previews = new Map([[0, { status: 'ready', url: 'blob:shot-0' }], [1, { status: 'failed' }], [2, { status: 'pending' }]])
    const shots = mountWith(RunScreenshots, { screenshots: ['001.png', '002.png', '003.png'], previews })
    const image = shots.get('img')
    expect(image.attributes()).toMatchObject({ src: 'blob:shot-0', alt: 'Automation screenshot 1' })
    const link = shots.get('a')
    expect(link.attributes()).toMatchObject({ href: 'blob:shot-0', target: '_blank', rel: 'noopener noreferrer' })
    expect(link.text()).toBe('Open screenshot 1')
    expect(shots.text()).toContain('Screenshot 2 could not be loaded in preview mode.')
    await image.trigger('error')
    expect(shots.emitted('failed')).toEqual([[0]])
    expect(mountWith(RunScreenshots, { screenshots: [], previews: new Map() }).text()).toContain('No screenshots available.')
  })
})
