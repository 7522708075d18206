// @vitest-environment node
// Page catalogues: which page may read which namespace, read from the sources, and the loader behind the guard.
import { readdirSync, readFileSync } from 'node:fs'
import { basename, join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import { declaredPageNamespaces, loadPageCatalogues, PAGE_NAMESPACES, SHIPPED_CATALOGUES } from '~/locales'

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

/**
 * The names another file would use to reach the namespace's keys in this one: a component's name (import, tag), or
 * the exported names of a module whose own text holds the keys (Nuxt auto-imports them without an import line).
 */
function namesOf(file: string, code: string, namespace: string): string[] {
  if (file.endsWith('.vue')) return [basename(file, '.vue')]
  return code.split(/\n(?=export\s)/)
    .filter(part => readsNamespace(part, namespace))
    .flatMap(part => /^export\s+(?:async\s+)?(?:function|const|let|class)\s+([\w$]+)/.exec(part)?.[1] ?? [])
}

/** The pages whose tree includes the file: its users, followed up to pages; anything else that uses it is `shell`. */
function pagesReaching(file: string, namespace: string, seen = new Set<string>()): Set<string> {
  if (seen.has(file)) return new Set()
  seen.add(file)
  if (isPage(file)) return new Set([file])
  const names = namesOf(file, sources.get(file)!, namespace)
  if (names.length === 0) return new Set([`shell:${file} (no exported reader)`])
  const pattern = new RegExp(`(?<![\\w$-])(?:${names.join('|')})(?![\\w$-])`)
  const users = [...sources.entries()].filter(([other, code]) => other !== file && pattern.test(code)).map(([other]) => other)
  if (users.length === 0) return new Set()
  const pages = new Set<string>()
  for (const user of users) {
    if (!isPage(user) && !user.startsWith('components/') && !user.startsWith('utils/') && !user.startsWith('composables/')) pages.add(`shell:${user}`)
    else for (const page of pagesReaching(user, namespace, seen)) pages.add(page)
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
