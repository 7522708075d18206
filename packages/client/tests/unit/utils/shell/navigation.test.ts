import { describe, expect, it } from 'vitest'
import {
  breadcrumbLabelKey, DOCK_ITEMS, isDockItemActive, isNavItemActive, isNavTargetActive, NAV_ITEMS, normalizeNavPath, sidebarGroups,
} from '~/utils/shell/navigation'

const item = (id: string) => NAV_ITEMS.find(entry => entry.id === id)!

describe('normalizeNavPath', () => {
  it.each([
    ['', '/'],
    ['/', '/'],
    ['jobs', '/jobs'],
    ['/jobs/', '/jobs'],
    ['//jobs///123//', '/jobs/123'],
    ['/jobs?tab=saved#top', '/jobs'],
    ['/settings#section', '/settings'],
    ['/?q=1', '/'],
  ])('%j → %j', (input, expected) => {
    expect(normalizeNavPath(input)).toBe(expected)
  })
})

describe('active-path matching', () => {
  it.each([
    ['/jobs', '/jobs', true],
    ['/jobs', '/jobs/123', true],
    ['/jobs', '/jobs/123?tab=x', true],
    ['/jobs', '/jobsx', false],
    ['/jobs', '/', false],
    ['/', '/', true],
    ['/', '/jobs', false],
    ['/ai/chat', '/ai', false],
    ['/ai/chat', '/ai/chat/', true],
    ['/jobs/:id', '/jobs/abc', true],
    ['/jobs/[id]', '/jobs/abc', true],
    ['/jobs/[id]', '/jobs', false],
    ['/studios/:id/edit', '/studios/7/edit', true],
    ['/studios/:id/edit', '/studios/7/view', false],
  ])('target %s on %s → %s', (target, path, expected) => {
    expect(isNavTargetActive(target, path)).toBe(expected)
  })

  it('marks jobs for a job detail and automation for its runs in the sidebar', () => {
    const activeOn = (path: string) => NAV_ITEMS.filter(entry => isNavItemActive(entry, path)).map(entry => entry.id)
    expect(activeOn('/jobs/123')).toEqual(['jobs'])
    expect(activeOn('/automation/runs')).toEqual(['automation'])
    expect(activeOn('/')).toEqual(['dashboard'])
  })

  it.each([
    ['/automation/runs', 'jobs'],
    ['/automation', 'jobs'],
    ['/ai', 'ai-chat'],
    ['/ai/chat', 'ai-chat'],
    ['/ai/dashboard', 'ai-chat'],
    ['/jobs/42', 'jobs'],
    ['/settings?section=brand', 'settings'],
  ])('dock on %s marks %s', (path, expected) => {
    expect(DOCK_ITEMS.filter(entry => isDockItemActive(entry, path)).map(entry => entry.id)).toEqual([expected])
  })

  it('does not treat a prefix that only shares characters as a match', () => {
    expect(isDockItemActive(item('jobs'), '/automationx')).toBe(false)
  })
})

describe('breadcrumb', () => {
  it.each([
    ['/', 'nav.dashboard'],
    ['/jobs/123', 'nav.jobs'],
    ['/ai/dashboard', 'nav.aiDashboard'],
    ['/ai', 'nav.page'],
    ['/automation/runs/9', 'nav.automation'],
    ['/setup', 'nav.page'],
    ['/no/such/page', 'nav.page'],
  ])('%s → %s', (path, key) => {
    expect(breadcrumbLabelKey(path)).toBe(key)
  })

  it('prefers the longest active target and the first on a tie', () => {
    const items = [
      { ...item('automation'), id: 'automation' as const },
      { ...item('automation'), id: 'jobs' as const, labelKey: 'nav.runs', to: '/automation/runs' },
      { ...item('automation'), id: 'studios' as const, labelKey: 'nav.second', to: '/automation/runs' },
    ]
    expect(breadcrumbLabelKey('/automation/runs/1', items)).toBe('nav.runs')
  })
})

describe('item tables', () => {
  it('keeps the dock to its fixed order of five', () => {
    expect(DOCK_ITEMS.map(entry => entry.id)).toEqual(['dashboard', 'jobs', 'resume', 'ai-chat', 'settings'])
  })

  it('groups the sidebar in order', () => {
    expect(sidebarGroups().map(group => [group.id, group.items.map(entry => entry.id)])).toEqual([
      ['work', ['dashboard', 'jobs', 'studios', 'automation']],
      ['create', ['resume', 'cover-letter', 'portfolio', 'interview', 'skills']],
      ['intelligence', ['ai-chat', 'ai-dashboard']],
      ['system', ['settings', 'gamification', 'apiDocs']],
    ])
  })
})
