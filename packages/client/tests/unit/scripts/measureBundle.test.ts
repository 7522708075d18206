// @vitest-environment node
// The bundle measure's reading of the router table: a route's declared catalogues count in its initial load.
import { describe, expect, it } from 'vitest'
// @ts-ignore a plain script, without type declarations
import { readRoutes } from '../../../scripts/measure-bundle.mjs'

// The shape Nuxt and Vite write into the entry chunk: the lazy catalogue glob and route records with their meta.
const ENTRY = [
  'let c={"./en-US/settings.json":()=>U(()=>import(`./S1.js`).then(e=>e.default),[],import.meta.url),',
  '"./fr-FR/settings.json":()=>U(()=>import(`./S2.js`).then(e=>e.default),[],import.meta.url),',
  '"./en-US/jobDetail.json":()=>U(()=>import(`./J1.js`).then(e=>e.default),[],import.meta.url)};',
  'let r=[{name:`settings`,path:`/settings`,meta:{middleware:`auth`,messages:[`settings`]},component:()=>U(()=>import(`./P1.js`),[],import.meta.url)},',
  '{name:`jobs-id`,path:`/jobs/:id()`,meta:{middleware:`auth`,messages:[`jobDetail`,`settings`]},component:()=>U(()=>import(`./P2.js`),[],import.meta.url)},',
  '{name:`index`,path:`/`,meta:{middleware:`auth`},component:()=>U(()=>import(`./P3.js`),[],import.meta.url)}];',
].join('')

describe('measure-bundle route table', () => {
  const table = readRoutes(ENTRY, '_nuxt/entry.js', {})

  it.each([
    ['/settings', ['settings']],
    ['/jobs/:id()', ['jobDetail', 'settings']],
    ['/', []],
  ])('%s declares %j', (path, messages) => {
    expect(table.routes.find((route: { path: string }) => route.path === path)?.messages).toEqual(messages)
  })

  it('maps each namespace to the chunks of all its locales', () => {
    expect(table.catalogues).toEqual({ settings: ['_nuxt/S1.js', '_nuxt/S2.js'], jobDetail: ['_nuxt/J1.js'] })
  })
})
