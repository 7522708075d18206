// @vitest-environment node
// The bundle measure's reading of the router table and what it counts in a route's initial load.
import { randomBytes } from 'node:crypto'
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, describe, expect, it } from 'vitest'
// @ts-ignore a plain script, without type declarations
import { junitReport, measure, readAsyncComponentExport, readRoutes, readSuspensibleImports } from '../../../scripts/measure-bundle.mjs'

const lazy = (chunk: string) => `()=>U(()=>import(\`./${chunk}\`).then(e=>e.default),[],import.meta.url)`

// The shape Nuxt and Vite write into the entry chunk: the lazy catalogue globs, a page's meta hoisted into a
// variable where Nuxt spreads it, and route records with their meta.
const ENTRY = [
  `let c={"./en-US/settings.json":${lazy('S1.js')},"./fr-FR/settings.json":${lazy('S2.js')},`,
  `"./en-US/jobDetail.json":${lazy('J1.js')},"./fr-FR/common.json":${lazy('F.js')},"./ja-JP/common.json":${lazy('JA.js')},`,
  `"./ja-JP/jobDetail.json":${lazy('J3.js')}};`,
  'var _g={layout:`auth-shell`},vg={layout:!1};',
  'let r=[{name:`settings`,path:`/settings`,meta:{middleware:`auth`,messages:[`settings`]},component:()=>U(()=>import(`./P1.js`),[],import.meta.url)},',
  '{name:`jobs-id`,path:`/jobs/:id()`,meta:{middleware:`auth`,messages:[`jobDetail`,`settings`]},component:()=>U(()=>import(`./P2.js`),[],import.meta.url)},',
  '{name:`setup`,path:`/setup`,meta:{..._g||{},messages:[`settings`]},component:()=>U(()=>import(`./P3.js`),[],import.meta.url)},',
  '{name:`path`,path:`/:path(.*)*`,meta:vg||{},component:()=>U(()=>import(`./P4.js`),[],import.meta.url)},',
  '{name:`index`,path:`/`,meta:{middleware:`auth`},component:()=>U(()=>import(`./P5.js`),[],import.meta.url)}];',
].join('')

describe('measure-bundle route table', () => {
  const table = readRoutes(ENTRY, '_nuxt/entry.js', {})
  const route = (path: string) => table.routes.find((candidate: { path: string }) => candidate.path === path)

  it.each([
    ['/settings', ['settings'], 'default'],
    ['/jobs/:id()', ['jobDetail', 'settings'], 'default'],
    ['/setup', ['settings'], 'auth-shell'],
    ['/:path(.*)*', [], null],
    ['/', [], 'default'],
  ])('%s declares %j, layout %s', (path, messages, layout) => {
    expect(route(path)?.messages).toEqual(messages)
    expect(route(path)?.layout).toBe(layout)
  })

  it('maps each namespace to the chunk of each of its locales', () => {
    expect(table.catalogues).toEqual({
      settings: { 'en-US': '_nuxt/S1.js', 'fr-FR': '_nuxt/S2.js' },
      jobDetail: { 'en-US': '_nuxt/J1.js', 'ja-JP': '_nuxt/J3.js' },
      common: { 'fr-FR': '_nuxt/F.js', 'ja-JP': '_nuxt/JA.js' },
    })
  })
})

describe('measure-bundle initial load', () => {
  const dir = mkdtempSync(join(tmpdir(), 'measure-bundle-'))
  afterAll(() => rmSync(dir, { recursive: true, force: true }))
  mkdirSync(join(dir, '_nuxt'))
  writeFileSync(join(dir, 'index.html'), '<html><head><script type="module" src="/_nuxt/entry.js"></script></head></html>')
  writeFileSync(join(dir, '_nuxt/entry.js'), ENTRY)
  // Random text does not compress: each chunk weighs about its length.
  const chunk = (name: string, bytes: number) => writeFileSync(join(dir, '_nuxt', name), `export default "${randomBytes(bytes / 2).toString('hex')}"`)
  for (const name of ['P1.js', 'P2.js', 'P3.js', 'P4.js', 'P5.js', 'S1.js', 'J1.js']) chunk(name, 1000)
  // French costs more on its own; Japanese costs more where the route also needs its job-detail texts.
  chunk('F.js', 3000)
  chunk('S2.js', 500)
  chunk('JA.js', 2000)
  chunk('J3.js', 3000)
  const report = measure(dir)
  const route = (path: string) => report.routes.find((candidate: { path: string }) => candidate.path === path)

  it.each([
    ['/settings', 'fr-FR', ['P1.js', 'S1.js', 'F.js', 'S2.js']],
    ['/jobs/:id()', 'ja-JP', ['P2.js', 'J1.js', 'S1.js', 'JA.js', 'J3.js']],
    ['/', 'fr-FR', ['P5.js', 'F.js']],
  ])('%s counts en-US page texts and the costliest locale (%s)', (path, locale, files) => {
    expect(route(path).locale).toBe(locale)
    expect([...route(path).files].sort()).toEqual(files.map(file => `_nuxt/${file}`).sort())
    expect(route(path).totalGzip).toBe(report.document.gzip + route(path).routeGzip)
  })
})

describe('measure-bundle verdicts for the test command', () => {
  const report = {
    document: { gzip: 100_000 },
    routes: [
      { path: '/b', locale: 'ja-JP', routeGzip: 70_001, totalGzip: 170_001 },
      { path: '/a<&>', locale: 'en-US', routeGzip: 70_000, totalGzip: 170_000 },
    ],
    evalFindings: [{ file: '_nuxt/z.js', guarded: true }],
  }

  it('fails exactly the routes over the budget, with their figures, and escapes what it quotes', () => {
    const xml = junitReport(report, 170)
    expect(xml).toContain('tests="3" failures="1"')
    expect(xml).toContain('<testcase classname="bundle" name="/b loads at most 170 KB of JavaScript before its first render"><failure message="over budget: 170.0 KB gzip (entry 100.0 KB, route 70.0 KB, locale ja-JP)"/>')
    expect(xml).toContain('name="/a&lt;&amp;&gt; loads at most 170 KB')
    expect(xml).not.toContain('/a<&>')
  })

  it('fails on eval in a chunk that zod\'s guard does not cover', () => {
    const xml = junitReport({ ...report, routes: [], evalFindings: [{ file: '_nuxt/z.js', guarded: false }] }, 170)
    expect(xml).toContain('<failure message="_nuxt/z.js"/>')
  })
})

describe('measure-bundle async components', () => {
  // Vue's defineAsyncComponent as the entry carries it, exported under a short name.
  const entry = 'function ci(e){g(e)&&(e={loader:e});let{loader:t,loadingComponent:n,delay:i=200,suspensible:s=!0,onError:c}=e;return c}'
    + 'export{Ng as $,ci as Ht,A3 as A};'
  const page = [
    'const __vite__mapDeps=(i,m=__vite__mapDeps,d=(m.f||(m.f=["./Dep.js"])))=>i.map(i=>d[i]);',
    'import{Ht as e,A as r}from"#entry";',
    'var a=e(()=>U(()=>import(`./Awaited.js`),__vite__mapDeps([0]),import.meta.url)),',
    'b=e({loader:()=>U(()=>import(`./Later.js`),[],import.meta.url),suspensible:!1}),',
    'c=e({loader:()=>U(()=>import(`./AlsoAwaited.js`),[],import.meta.url),delay:0}),',
    'd=r(()=>U(()=>import(`./NotAComponent.js`),[],import.meta.url));',
  ].join('')

  it('finds the entry\'s export of defineAsyncComponent', () => {
    expect(readAsyncComponentExport(entry)).toBe('Ht')
    expect(readAsyncComponentExport('export{a as b};')).toBeNull()
  })

  it('counts the chunks of suspensible async components with their preloads, not the non-suspensible ones', () => {
    const chunks = readSuspensibleImports(page, '_nuxt/Page.js', { '#entry': '_nuxt/entry.js' }, '_nuxt/entry.js', 'Ht')
    expect(chunks).toEqual(['_nuxt/Awaited.js', '_nuxt/Dep.js', '_nuxt/AlsoAwaited.js'])
  })
})
