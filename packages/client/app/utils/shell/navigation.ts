// Navigation items of the sidebar and the dock, and the path rules that mark one of them as the current page.
import { ROUTE_PATHS } from './routePaths'

export type NavGroupId = 'work' | 'create' | 'intelligence' | 'system'

export type NavItemId =
  | 'dashboard' | 'jobs' | 'studios' | 'automation'
  | 'resume' | 'cover-letter' | 'portfolio' | 'interview' | 'skills'
  | 'ai-chat' | 'ai-dashboard'
  | 'settings' | 'gamification' | 'apiDocs'

export interface NavItem {
  id: NavItemId
  group: NavGroupId
  /** Catalogue key of the label. */
  labelKey: string
  to: string
  /** Stroke path on a 24-unit grid. */
  icon: string
  sidebar: boolean
  dock: boolean
  /** Paths under which the dock also marks this item as active. */
  dockMatchPrefixes?: readonly string[]
}

export const NAV_GROUPS: ReadonlyArray<{ id: NavGroupId, labelKey: string }> = [
  { id: 'work', labelKey: 'nav.groups.work' },
  { id: 'create', labelKey: 'nav.groups.create' },
  { id: 'intelligence', labelKey: 'nav.groups.intelligence' },
  { id: 'system', labelKey: 'nav.groups.system' },
]

const ICONS = {
  dashboard: 'M4 5a1 1 0 0 1 1-1h5v7H4V5zm10-1h5a1 1 0 0 1 1 1v4h-6V4zm0 9h6v6a1 1 0 0 1-1 1h-5v-7zM4 15h6v5H5a1 1 0 0 1-1-1v-4z',
  jobs: 'M9 7V5.5A1.5 1.5 0 0 1 10.5 4h3A1.5 1.5 0 0 1 15 5.5V7M4.5 7h15A1.5 1.5 0 0 1 21 8.5v9a2.5 2.5 0 0 1-2.5 2.5h-13A2.5 2.5 0 0 1 3 17.5v-9A1.5 1.5 0 0 1 4.5 7zM3 12.5h18M12 11.5v2',
  studios: 'M4 21V5a1 1 0 0 1 1-1h9a1 1 0 0 1 1 1v16m0-11h4a1 1 0 0 1 1 1v10M3 21h18M8 8h3m-3 4h3m-3 4h3',
  automation: 'M13 3 5 13.5h6L10 21l8-10.5h-6L13 3z',
  resume: 'M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8l-5-5zm0 0v5h5M9 13h6m-6 4h4',
  coverLetter: 'M4.5 5h15A1.5 1.5 0 0 1 21 6.5v11a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5v-11A1.5 1.5 0 0 1 4.5 5zM3.5 6.5l8.5 6 8.5-6',
  portfolio: 'M4.5 4h15A1.5 1.5 0 0 1 21 5.5v13a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18.5v-13A1.5 1.5 0 0 1 4.5 4zM3 16l5-5 4.5 4.5L15 13l6 6M15.5 9.5h.01',
  interview: 'M12 3a3 3 0 0 1 3 3v5a3 3 0 0 1-6 0V6a3 3 0 0 1 3-3zm7 8a7 7 0 0 1-14 0m7 7v3m-3 0h6',
  skills: 'M12 3.5l2.6 5.2 5.7.8-4.1 4 1 5.7-5.2-2.7-5.2 2.7 1-5.7-4.1-4 5.7-.8L12 3.5z',
  aiChat: 'M8 9.5h8M8 13h5m8-1a8.5 8.5 0 0 1-12.3 7.6L4 20.5l1-4A8.5 8.5 0 1 1 21 12z',
  aiDashboard: 'M4 20v-7m6 7V5m6 15v-9m5 9H3',
  settings: 'M4 6h9m4 0h3M4 12h3m4 0h9M4 18h11m4 0h1M15 4v4M9 10v4m8 2v4',
  gamification: 'M8 4h8v5a4 4 0 0 1-8 0V4zm0 1.5H5.5A2.5 2.5 0 0 0 8 10m8-4.5h2.5A2.5 2.5 0 0 1 16 10m-4 3v4m-4 4h8m-6-4h4',
  apiDocs: 'm8 8.5-4.5 3.5L8 15.5m8-7 4.5 3.5-4.5 3.5M14 5l-4 14',
} as const

export const NAV_ITEMS: readonly NavItem[] = [
  { id: 'dashboard', group: 'work', labelKey: 'nav.dashboard', to: ROUTE_PATHS.dashboard, icon: ICONS.dashboard, sidebar: true, dock: true },
  { id: 'jobs', group: 'work', labelKey: 'nav.jobs', to: ROUTE_PATHS.jobs, icon: ICONS.jobs, sidebar: true, dock: true, dockMatchPrefixes: [ROUTE_PATHS.automation] },
  { id: 'studios', group: 'work', labelKey: 'nav.studios', to: ROUTE_PATHS.studios, icon: ICONS.studios, sidebar: true, dock: false },
  { id: 'automation', group: 'work', labelKey: 'nav.automation', to: ROUTE_PATHS.automation, icon: ICONS.automation, sidebar: true, dock: false },
  { id: 'resume', group: 'create', labelKey: 'nav.resume', to: ROUTE_PATHS.resume, icon: ICONS.resume, sidebar: true, dock: true },
  { id: 'cover-letter', group: 'create', labelKey: 'nav.coverLetter', to: ROUTE_PATHS.coverLetter, icon: ICONS.coverLetter, sidebar: true, dock: false },
  { id: 'portfolio', group: 'create', labelKey: 'nav.portfolio', to: ROUTE_PATHS.portfolio, icon: ICONS.portfolio, sidebar: true, dock: false },
  { id: 'interview', group: 'create', labelKey: 'nav.interview', to: ROUTE_PATHS.interview, icon: ICONS.interview, sidebar: true, dock: false },
  { id: 'skills', group: 'create', labelKey: 'nav.skills', to: ROUTE_PATHS.skills, icon: ICONS.skills, sidebar: true, dock: false },
  { id: 'ai-chat', group: 'intelligence', labelKey: 'nav.aiChat', to: ROUTE_PATHS.aiChat, icon: ICONS.aiChat, sidebar: true, dock: true, dockMatchPrefixes: [ROUTE_PATHS.ai] },
  { id: 'ai-dashboard', group: 'intelligence', labelKey: 'nav.aiDashboard', to: ROUTE_PATHS.aiDashboard, icon: ICONS.aiDashboard, sidebar: true, dock: false },
  { id: 'settings', group: 'system', labelKey: 'nav.settings', to: ROUTE_PATHS.settings, icon: ICONS.settings, sidebar: true, dock: true },
  { id: 'gamification', group: 'system', labelKey: 'nav.gamification', to: ROUTE_PATHS.gamification, icon: ICONS.gamification, sidebar: true, dock: false },
  { id: 'apiDocs', group: 'system', labelKey: 'nav.apiDocs', to: ROUTE_PATHS.apiDocs, icon: ICONS.apiDocs, sidebar: true, dock: false },
]

const DOCK_ORDER: readonly NavItemId[] = ['dashboard', 'jobs', 'resume', 'ai-chat', 'settings']
const DOCK_LIMIT = 5

export const DOCK_ITEMS: readonly NavItem[] = DOCK_ORDER
  .map(id => NAV_ITEMS.find(item => item.id === id))
  .filter((item): item is NavItem => Boolean(item?.dock))
  .slice(0, DOCK_LIMIT)

export function sidebarGroups(items: readonly NavItem[] = NAV_ITEMS) {
  return NAV_GROUPS
    .map(group => ({ ...group, items: items.filter(item => item.sidebar && item.group === group.id) }))
    .filter(group => group.items.length > 0)
}

/** Cuts query and fragment, ensures one leading slash, collapses repeated slashes, drops a trailing one. */
export function normalizeNavPath(path: string): string {
  const cut = path.split(/[?#]/, 1)[0] ?? ''
  const collapsed = `/${cut}`.replace(/\/{2,}/g, '/')
  return collapsed.length > 1 ? collapsed.replace(/\/$/, '') : '/'
}

const segmentsOf = (path: string) => path.split('/').filter(Boolean)
const isParamSegment = (segment: string) => segment.startsWith(':') || (segment.startsWith('[') && segment.endsWith(']'))

export function isNavTargetActive(target: string, path: string): boolean {
  const normalizedTarget = normalizeNavPath(target)
  const normalizedPath = normalizeNavPath(path)
  if (normalizedTarget === normalizedPath) return true
  if (normalizedTarget === '/') return false
  const targetSegments = segmentsOf(normalizedTarget)
  const pathSegments = segmentsOf(normalizedPath)
  if (pathSegments.length < targetSegments.length) return false
  return targetSegments.every((segment, index) => isParamSegment(segment) || segment === pathSegments[index])
}

export const isNavItemActive = (item: NavItem, path: string) => isNavTargetActive(item.to, path)

export function isDockItemActive(item: NavItem, path: string): boolean {
  if (isNavItemActive(item, path)) return true
  const normalizedPath = normalizeNavPath(path)
  return (item.dockMatchPrefixes ?? []).some((prefix) => {
    const normalizedPrefix = normalizeNavPath(prefix)
    return normalizedPath === normalizedPrefix || normalizedPath.startsWith(`${normalizedPrefix}/`)
  })
}

/**
 * Catalogue key of the breadcrumb: the sidebar item with the longest active target wins (the first on a tie).
 */
export function breadcrumbLabelKey(path: string, items: readonly NavItem[] = NAV_ITEMS): string {
  if (normalizeNavPath(path) === '/') return 'nav.dashboard'
  let best: NavItem | undefined
  for (const item of items) {
    if (!item.sidebar || !isNavItemActive(item, path)) continue
    if (!best || normalizeNavPath(item.to).length > normalizeNavPath(best.to).length) best = item
  }
  return best?.labelKey ?? 'nav.page'
}
