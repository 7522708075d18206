// @vitest-environment node
// Page catalogues: which page may read which namespace, read from the sources, and the loader behind the guard.
import { readdirSync, readFileSync } from 'node:fs'
import { basename, join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import { declaredPageNamespaces, loadPageCatalogues, PAGE_NAMESPACES } from '~/locales'
import { SHIPPED_CATALOGUES } from '../support/catalogues'

const appDir = fileURLToPath(new URL('../../../app', import.meta.url))

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name)
    if (entry.isDirectory()) return entry.name === 'locales' ? [] : sourceFiles(path)
    return /\.(vue|ts)$/.test(entry.name) ? [path] : []
  })
}

const sources = new Map(sourceFiles(appDir).map(path => [relative(appDir, path), readFileSync(path, 'utf8')]))
const isPage = (file: string) => file.startsWith('pages/')

// A message key starts at a quote: 'ns.key', "ns.key", `ns.key` or `ns.${...}`.
const readsNamespace = (code: string, namespace: string) => new RegExp(`["'\`]${namespace}\\.[\\w$]`).test(code)

const DECLARATION = /^(?:export\s+)?(?:async\s+)?(?:function|const|let|class)\s+([\w$]+)/
const mentions = (code: string, name: string) => new RegExp(`(?<![\\w$])${name.replace('$', '\\$')}(?![\\w$])`).test(code)

/**
 * The names another file would use to reach the namespace's keys in this one: a component's name (import, tag), or
 * the exported names of a module whose declarations read them (`reads`: the keys themselves, or the names the keys
 * were reached through), directly or through its unexported helpers (a key table behind an exported label function).
 * Nuxt auto-imports these names without an import line.
 */
function namesOf(file: string, code: string, reads: (text: string) => boolean): string[] {
  if (file.endsWith('.vue')) return [basename(file, '.vue')]
  const declarations = code.split(/\n(?=(?:export\s+)?(?:async\s+)?(?:function|const|let|class)\s)/)
    .map(text => ({ text, name: DECLARATION.exec(text)?.[1], exported: text.startsWith('export') }))
    .filter((declaration): declaration is { text: string, name: string, exported: boolean } => declaration.name !== undefined)
  const readers = new Set(declarations.filter(declaration => reads(declaration.text)).map(declaration => declaration.name))
  for (let grew = true; grew;) {
    grew = false
    for (const { name, text } of declarations) {
      if (readers.has(name) || ![...readers].some(reader => mentions(text, reader))) continue
      readers.add(name)
      grew = true
    }
  }
  return declarations.filter(declaration => declaration.exported && readers.has(declaration.name)).map(declaration => declaration.name)
}

/**
 * The pages whose tree includes the file, reached through `via` (the names it uses from the file before it): its
 * users, followed up to pages; anything else that uses it is `shell`.
 */
function pagesReaching(file: string, namespace: string, via: string[] = [], seen = new Set<string>()): Set<string> {
  if (seen.has(file)) return new Set()
  seen.add(file)
  if (isPage(file)) return new Set([file])
  const names = namesOf(file, sources.get(file)!, text => readsNamespace(text, namespace) || via.some(name => mentions(text, name)))
  if (names.length === 0) return new Set([`shell:${file} (no exported reader)`])
  // Not after a dot: a key such as 'dashboard.welcome.completeSetup' names no function.
  const pattern = new RegExp(`(?<![\\w$.-])(?:${names.join('|')})(?![\\w$-])`)
  const users = [...sources.entries()].filter(([other, code]) => other !== file && pattern.test(code)).map(([other]) => other)
  if (users.length === 0) return new Set()
  const pages = new Set<string>()
  for (const user of users) {
    if (!isPage(user) && !user.startsWith('components/') && !user.startsWith('utils/') && !user.startsWith('composables/')) pages.add(`shell:${user}`)
    else for (const page of pagesReaching(user, namespace, names, seen)) pages.add(page)
  }
  return pages
}

function declaredBy(page: string): string[] {
  const meta = /definePageMeta\(\{[^}]*messages:\s*\[([^\]]*)\]/.exec(sources.get(page)!)?.[1] ?? ''
  return [...meta.matchAll(/'([\w$]+)'/g)].map(match => match[1]!)
}

describe('page catalogues in the sources', () => {
  it.each(PAGE_NAMESPACES)('%s is read only by pages that declare it, through their own components', (namespace) => {
    const readers = [...sources.entries()].filter(([, code]) => readsNamespace(code, namespace)).map(([file]) => file)
    expect(readers.length).toBeGreaterThan(0)
    const undeclared: string[] = []
    for (const reader of readers) {
      for (const page of pagesReaching(reader, namespace)) {
        if (!isPage(page) || !declaredBy(page).includes(namespace)) undeclared.push(`${reader} via ${page}`)
      }
    }
    expect(undeclared).toEqual([])
  })

  it('declares only page namespaces', () => {
    const unknown = [...sources.keys()].filter(isPage)
      .flatMap(page => declaredBy(page).filter(name => !(PAGE_NAMESPACES as readonly string[]).includes(name)).map(name => `${page}: ${name}`))
    expect(unknown).toEqual([])
  })

  it('finds a page reading through a component and a module it never declares for', () => {
    // The scan itself: the dashboard reads the challenge grid's namespace through a component, the job detail
    // page through an auto-imported module's function.
    expect(pagesReaching('components/dashboard/DashboardChallengeActivityGrid.vue', 'dailyChallengeCard')).toEqual(new Set(['pages/index.vue']))
    expect(pagesReaching('utils/pages/jobs/jobDetail.ts', 'jobDetail')).toContain('pages/jobs/[id].vue')
    expect([...pagesReaching('components/shell/ShellNavbar.vue', 'workspaceSearch')].some(page => page.startsWith('shell:'))).toBe(true)
    // Keys in an unexported table behind exported label functions; keys reached through a module that holds none.
    expect(pagesReaching('utils/records/jobs/jobMarket.ts', 'jobsPage')).toEqual(new Set(['pages/jobs/index.vue', 'pages/jobs/[id].vue']))
    expect(pagesReaching('utils/records/gamification/recentActivity.ts', 'dashboard')).toEqual(new Set(['pages/index.vue']))
    // A key that ends in an exported function's name is not a use of that function.
    expect(pagesReaching('utils/pages/setup/setupCompletion.ts', 'setup')).toEqual(new Set(['pages/setup.vue']))
  })
})

describe('page catalogue files', () => {
  const locales = readdirSync(join(appDir, 'locales'), { withFileTypes: true }).filter(entry => entry.isDirectory())
  const onDisk = new Set(locales.flatMap(locale => readdirSync(join(appDir, 'locales', locale.name))
    .filter(name => name.endsWith('.json'))
    .map(name => name.replace(/\.json$/, ''))))

  it('splits every namespace on disk between the entry and the page catalogues', async () => {
    const entry = Object.keys(SHIPPED_CATALOGUES['en-US'])
    const pages = Object.keys((await loadPageCatalogues(PAGE_NAMESPACES))['en-US'])
    expect(entry.filter(name => pages.includes(name))).toEqual([])
    expect(new Set([...entry, ...pages])).toEqual(onDisk)
  })

  it('loads only the namespaces asked for, complete in every locale', async () => {
    const catalogues = await loadPageCatalogues(['settings'])
    for (const locale of Object.keys(catalogues) as Array<keyof typeof catalogues>) {
      expect(Object.keys(catalogues[locale])).toEqual(['settings'])
    }
  })
})

describe('declaredPageNamespaces', () => {
  it.each([
    ['no meta', [{}], []],
    ['one page', [{ meta: { messages: ['settings'] } }], ['settings']],
    ['nested records, each once', [{ meta: { messages: ['resumePage'] } }, { meta: { messages: ['resumePreview', 'resumePage'] } }], ['resumePage', 'resumePreview']],
    ['unknown and non-text entries dropped', [{ meta: { messages: ['common', 'settings', 7, '../x'] } }], ['settings']],
    ['not a list', [{ meta: { messages: 'settings' } }], []],
  ])('%s', (_, matched, expected) => {
    expect(declaredPageNamespaces(matched as any)).toEqual(expected)
  })
})
