#!/usr/bin/env node
// Initial JavaScript per route of the generated client, gzip-compressed, read statically from the build output.
//
//   node scripts/measure-bundle.mjs [public dir] [--budget KB] [--json] [--junit FILE]
//
// A route's initial JavaScript is the entry module with its static imports, plus what the router loads before the
// page first renders: the page chunk with the dependencies Vite preloads for it, the layout it names (or `default`)
// and its named middleware, each with their static imports, and the message catalogues it declares (`messages`
// in its meta, which the i18n guard loads before the page resolves). A client started in a locale other than en-US
// also loads that locale's translations before the first render, and its part of the page catalogues: each route
// counts the locale that costs it most. The page's suspense also waits for its suspensible async components
// (`defineAsyncComponent` without `suspensible: false`), so their chunks count too, wherever they render. Other
// chunks the page imports later (`import()`, `lazyPanel`) are lazy and listed apart.
// Sizes are each file compressed on its own at gzip level 9, in KB of 1000 bytes.
// Exits with status 1 when a route is over the budget (default 170 KB).
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join, posix, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { gzipSync } from 'node:zlib'

const QUOTE = '["\'`]'
const STATIC_IMPORT = new RegExp(`(?:^|[;\\s}])(?:import|export)\\s*(?:[\\w$*{}\\s,]+?\\s*from\\s*)?${QUOTE}([^"'\`]+)${QUOTE}`, 'g')
const DYNAMIC_IMPORT = new RegExp(`import\\(\\s*${QUOTE}([^"'\`]+)${QUOTE}\\s*\\)`, 'g')
// `import("./x.js").then(...)` followed by the preload list: `__vite__mapDeps([indices])`, or `[]` for none.
const LAZY_IMPORT_WITH_DEPS = new RegExp(`import\\(\\s*${QUOTE}([^"'\`]+)${QUOTE}\\s*\\)(?:\\.then\\([^()]*\\))*,(?:__vite__mapDeps\\(\\[([\\d,]*)\\]\\)|\\[\\])`, 'g')
const STRING = `${QUOTE}([^"'\`]*)${QUOTE}`
const BASE_LOCALE = 'en-US'

export function parseArgs(argv) {
  const options = { dir: null, budgetKb: 170, json: false, junit: null }
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i]
    if (arg === '--json') options.json = true
    else if (arg === '--budget') options.budgetKb = Number(argv[++i])
    else if (arg === '--junit') options.junit = argv[++i] ?? ''
    else if (arg.startsWith('--')) throw new Error(`unknown option ${arg}`)
    else options.dir = arg
  }
  if (!Number.isFinite(options.budgetKb) || options.budgetKb <= 0) throw new Error('--budget needs a positive number of KB')
  if (options.junit === '') throw new Error('--junit needs a file name')
  return options
}

/** The entry document's module script, import map and modulepreload links, as file names relative to the public dir. */
export function readDocument(html) {
  const attr = (tag, name) => tag.match(new RegExp(`\\s${name}="([^"]*)"`))?.[1]
  const tags = html.match(/<(?:script|link)\b[^>]*>/g) ?? []
  const entryTag = tags.find(tag => tag.startsWith('<script') && attr(tag, 'type') === 'module' && attr(tag, 'src'))
  if (!entryTag) throw new Error('the entry document has no module script')
  const importMap = JSON.parse(html.match(/<script type="importmap">([\s\S]*?)<\/script>/)?.[1] ?? '{"imports":{}}').imports ?? {}
  const preloads = tags.filter(tag => attr(tag, 'rel') === 'modulepreload').map(tag => attr(tag, 'href'))
  const local = href => href.replace(/^\//, '')
  return {
    entry: local(attr(entryTag, 'src')),
    importMap: Object.fromEntries(Object.entries(importMap).map(([name, href]) => [name, local(href)])),
    preloads: preloads.map(local),
  }
}

/** The static and dynamic imports of one chunk, resolved to paths relative to the public dir. */
export function readImports(code, file, importMap) {
  const target = specifier => importMap[specifier]
    ?? (specifier.startsWith('.') ? posix.join(posix.dirname(file), specifier) : null)
  const collect = pattern => [...code.matchAll(pattern)].map(match => target(match[1])).filter(Boolean)
  return { static: new Set(collect(STATIC_IMPORT)), dynamic: new Set(collect(DYNAMIC_IMPORT)) }
}

/** Vite's table of preloaded dependencies (`__vite__mapDeps`), resolved like imports. */
function readDepsTable(code, file) {
  const list = code.match(/__vite__mapDeps=[^;]*?m\.f=\[([^\]]*)\]/)?.[1]
  if (!list) return []
  return [...list.matchAll(new RegExp(STRING, 'g'))].map(match => posix.join(posix.dirname(file), match[1]))
}

/** Every `import()` of the chunk with the dependencies preloaded alongside it. */
function readLazyImports(code, file, importMap) {
  const table = readDepsTable(code, file)
  const lazy = new Map()
  for (const match of code.matchAll(LAZY_IMPORT_WITH_DEPS)) {
    const chunk = readImports(`import(\`${match[1]}\`)`, file, importMap).dynamic.values().next().value
    const deps = !match[2] ? [] : match[2].split(',').map(index => table[Number(index)]).filter(Boolean)
    if (chunk) lazy.set(chunk, deps)
  }
  return lazy
}

/**
 * The router's table as the entry chunk holds it: each route's path, page chunk, layout and named middleware,
 * plus the layout and named-middleware tables. Nuxt writes these as plain object literals.
 */
export function readRoutes(code, file, importMap) {
  const lazy = readLazyImports(code, file, importMap)
  const chunkAt = index => {
    const match = new RegExp(`import\\(\\s*${STRING}\\s*\\)`).exec(code.slice(index))
    return match ? readImports(`import(\`${match[1]}\`)`, file, importMap).dynamic.values().next().value : null
  }
  const routes = []
  const routePattern = new RegExp(`\\{name:${STRING},path:${STRING},`, 'g')
  for (const match of code.matchAll(routePattern)) {
    const start = match.index + match[0].length
    const componentAt = code.indexOf('component:', start)
    const meta = withMetaVariables(code, code.slice(start, componentAt))
    const layout = meta.match(new RegExp(`layout:${STRING}`))?.[1] ?? (/layout:!1/.test(meta) ? null : 'default')
    const middlewareList = meta.match(/middleware:\[([^\]]*)\]/)?.[1]
    const middleware = middlewareList !== undefined
      ? [...middlewareList.matchAll(new RegExp(STRING, 'g'))].map(m => m[1])
      : [meta.match(new RegExp(`middleware:${STRING}`))?.[1]].filter(Boolean)
    const messages = [...(meta.match(/messages:\[([^\]]*)\]/)?.[1] ?? '').matchAll(new RegExp(STRING, 'g'))].map(m => m[1])
    const page = chunkAt(componentAt)
    if (page) routes.push({ name: match[1], path: match[2], page, layout, middleware, messages })
  }
  // Layouts are wrapped in defineAsyncComponent (`name:x(()=>y(()=>import(...` ), named middleware are bare loaders
  // (`name:()=>y(()=>import(...`); route components share the second form under the key `component`.
  const layouts = {}
  const middleware = {}
  const keyed = new RegExp(`(?:${STRING}|"([\\w-]+)"|([\\w$]+)):(\\w+\\()?\\(\\)=>\\w+\\(\\(\\)=>import\\(${STRING}\\)`, 'g')
  for (const m of code.matchAll(keyed)) {
    const name = m[1] ?? m[2] ?? m[3]
    if (name === 'component') continue
    const chunk = readImports(`import(\`${m[5]}\`)`, file, importMap).dynamic.values().next().value
    if (m[4]) layouts[name] = chunk
    else middleware[name] = chunk
  }
  return { routes, layouts, middleware, lazy, catalogues: readCatalogues(code, file, importMap) }
}

/**
 * A route's meta as the entry writes it, with the objects it spreads or names written out: Nuxt hoists a page's
 * extracted meta into a variable (`meta:{...a||{},messages:[…]}` or `meta:a||{}` beside `a={layout:…}`).
 */
function withMetaVariables(code, meta) {
  const names = [...meta.matchAll(/(?:^meta:|\.\.\.)([\w$]+)\|\|\{\}/g)].map(m => m[1])
  const objects = names.map(name => new RegExp(`(?<![\\w$.])${name.replace(/\$/g, '\\$')}=\\{([^{}]*)\\}`).exec(code)?.[1] ?? '')
  return [...objects, meta].join(',')
}

/**
 * The lazily globbed catalogues (`"./<locale>/<ns>.json":()=>…import(…)`): namespace to the chunk of each locale.
 * Catalogues already in the entry have no chunk of their own.
 */
export function readCatalogues(code, file, importMap) {
  const catalogues = {}
  const entry = new RegExp(`"\\./([^/"]+)/([\\w$-]+)\\.json":\\(\\)=>\\w+\\(\\(\\)=>import\\(${STRING}\\)`, 'g')
  for (const m of code.matchAll(entry)) {
    const chunk = readImports(`import(\`${m[3]}\`)`, file, importMap).dynamic.values().next().value
    if (chunk) (catalogues[m[2]] ??= {})[m[1]] = chunk
  }
  return catalogues
}

/**
 * The name under which the entry exports Vue's defineAsyncComponent: the function that starts by turning a bare loader
 * into `{loader}` and reads `suspensible` from its options.
 */
export function readAsyncComponentExport(entryCode) {
  const local = /function ([\w$]+)\((\w)\)\{[^{}]*?\(\2=\{loader:\2\}\);let\{loader:[^}]*suspensible:/.exec(entryCode)?.[1]
  if (!local) return null
  for (const list of entryCode.matchAll(/export\{([^}]*)\}/g)) {
    for (const item of list[1].split(',')) {
      const [name, alias] = item.trim().split(/\s+as\s+/)
      if (name === local) return alias ?? name
    }
  }
  return null
}

/**
 * The chunks a route chunk renders through suspensible async components (`defineAsyncComponent(() => import(…))`, or
 * the options form without `suspensible: false`), each with its preloaded dependencies: the page's suspense waits for
 * them, so they load before the page first renders. Non-suspensible ones (`lazyPanel`) show after it and are lazy.
 */
export function readSuspensibleImports(code, file, importMap, entryFile, asyncExport) {
  if (!asyncExport) return []
  const fromEntry = specifier => (importMap[specifier] ?? posix.join(posix.dirname(file), specifier)) === entryFile
  const locals = []
  for (const m of code.matchAll(new RegExp(`import\\{([^}]*)\\}from${STRING}`, 'g'))) {
    if (!fromEntry(m[2])) continue
    for (const item of m[1].split(',')) {
      const [name, alias] = item.trim().split(/\s+as\s+/)
      if (name === asyncExport) locals.push(alias ?? name)
    }
  }
  const lazy = readLazyImports(code, file, importMap)
  const chunks = []
  for (const local of locals) {
    const call = new RegExp(`(?<![\\w$.])${local.replace(/\$/g, '\\$')}\\((\\{loader:)?\\(\\)=>\\w+\\(\\(\\)=>import\\(${STRING}\\)(?:,__vite__mapDeps\\(\\[[\\d,]*\\]\\)|,\\[\\])?(?:,import\\.meta\\.url)?\\)(,suspensible:!1)?`, 'g')
    for (const m of code.matchAll(call)) {
      if (m[1] && m[3]) continue
      const chunk = readImports(`import(\`${m[2]}\`)`, file, importMap).dynamic.values().next().value
      if (chunk) chunks.push(chunk, ...(lazy.get(chunk) ?? []))
    }
  }
  return chunks
}

/** Sizes in bytes of a file, raw and gzip level 9, memoised per path. */
function sizer(publicDir) {
  const cache = new Map()
  return file => {
    if (!cache.has(file)) {
      const bytes = readFileSync(join(publicDir, file))
      cache.set(file, { raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length })
    }
    return cache.get(file)
  }
}

export function measure(publicDir) {
  const html = readFileSync(join(publicDir, 'index.html'), 'utf8')
  const document = readDocument(html)
  const size = sizer(publicDir)
  const codeOf = new Map()
  const code = file => {
    if (!codeOf.has(file)) codeOf.set(file, readFileSync(join(publicDir, file), 'utf8'))
    return codeOf.get(file)
  }
  const closure = (roots) => {
    const seen = new Set()
    const queue = [...roots].filter(file => file.endsWith('.js'))
    while (queue.length > 0) {
      const file = queue.pop()
      if (seen.has(file)) continue
      seen.add(file)
      for (const next of readImports(code(file), file, document.importMap).static) queue.push(next)
    }
    return seen
  }
  const gzipOf = files => [...files].reduce((sum, file) => sum + size(file).gzip, 0)

  const entryFiles = closure([document.entry])
  // Whatever the document preloads is fetched on every route, since all routes are served the same document.
  const documentFiles = closure([document.entry, ...document.preloads])
  const table = readRoutes(code(document.entry), document.entry, document.importMap)
  const withDeps = chunk => [chunk, ...(table.lazy.get(chunk) ?? [])]
  // A route's files and, until nothing is added, the chunks their suspensible async components load.
  const asyncExport = readAsyncComponentExport(code(document.entry))
  const closureWithSuspense = (roots) => {
    let files = closure(roots)
    for (let size = -1; files.size !== size;) {
      size = files.size
      const awaited = [...files].filter(file => !documentFiles.has(file))
        .flatMap(file => readSuspensibleImports(code(file), file, document.importMap, document.entry, asyncExport))
      files = closure([...files, ...awaited])
    }
    return files
  }
  // Another locale's translations load before the first render when the client starts in it; each route counts the
  // locale that costs it most (its own translations and those of the route's page catalogues), en-US being in the entry.
  const pageNamespaces = new Set(table.routes.flatMap(route => route.messages))
  const otherLocales = [...new Set(Object.values(table.catalogues).flatMap(Object.keys))].filter(locale => locale !== BASE_LOCALE)
  const translationChunks = locale => Object.entries(table.catalogues)
    .filter(([namespace]) => !pageNamespaces.has(namespace))
    .flatMap(([, byLocale]) => byLocale[locale] ?? [])
  const pageChunks = (route, locale) => route.messages.flatMap((name) => {
    if (!table.catalogues[name]) throw new Error(`route ${route.path} declares catalogue ${name}, which the entry does not load`)
    return table.catalogues[name][locale] ?? []
  })
  const routes = table.routes.map((route) => {
    const roots = withDeps(route.page)
    if (route.layout && table.layouts[route.layout]) roots.push(...withDeps(table.layouts[route.layout]))
    for (const name of route.middleware) if (table.middleware[name]) roots.push(...withDeps(table.middleware[name]))
    roots.push(...pageChunks(route, BASE_LOCALE).flatMap(withDeps))
    const costs = [null, ...otherLocales].map((locale) => {
      const localeRoots = locale ? [...translationChunks(locale), ...pageChunks(route, locale)].flatMap(withDeps) : []
      const files = [...closureWithSuspense([...roots, ...localeRoots])].filter(file => !documentFiles.has(file))
      return { locale: locale ?? BASE_LOCALE, files, gzip: gzipOf(files) }
    })
    const worst = costs.reduce((most, cost) => (cost.gzip > most.gzip ? cost : most))
    return { ...route, locale: worst.locale, files: worst.files, routeGzip: worst.gzip, totalGzip: gzipOf(documentFiles) + worst.gzip }
  })

  const initial = new Set([...documentFiles, ...routes.flatMap(route => route.files)])
  const lazyChunks = readdirSync(join(publicDir, '_nuxt'))
    .map(name => posix.join('_nuxt', name))
    .filter(file => file.endsWith('.js') && !initial.has(file))
    .map(file => ({ file, ...size(file), contents: describe(code(file)) }))
    .sort((a, b) => b.gzip - a.gzip)
  return {
    entry: { file: document.entry, files: [...entryFiles], gzip: gzipOf(entryFiles), chunkGzip: size(document.entry).gzip },
    document: { preloads: document.preloads, files: [...documentFiles], gzip: gzipOf(documentFiles) },
    routes,
    lazyChunks,
    evalFindings: findEval([...codeOf.keys(), ...lazyChunks.map(chunk => chunk.file)], code),
  }
}

/** Recognisable libraries in a lazy chunk, by texts their code always carries (names are minified away). */
function describe(source) {
  const count = pattern => (source.match(pattern) ?? []).length
  const found = []
  if (source.includes('cm-editor')) found.push('CodeMirror view')
  else if (count(/vim/gi) > 20) found.push('CodeMirror vim')
  else if (count(/cm-/g) > 0) found.push('CodeMirror')
  if (count(/NodeProp|nodeSet|@top/g) > 0) found.push('CodeMirror languages')
  if (/tiptap|ProseMirror/i.test(source)) found.push('Tiptap/ProseMirror')
  if (/\$ZodObject|_zod\b/.test(source)) found.push('zod')
  return found
}

// Calls of eval or the Function constructor, also through an alias (`let e=Function; new e(...)`).
const EVAL_CODE = /(?<![\w$.])eval\s*\(|(?<![\w$.])Function\s*\(|new\s+Function\b|=\s*Function\s*[,;)]/

/**
 * Chunks with code that would need 'unsafe-eval' under the host's content policy. zod's parser compiler and its
 * probe are in its chunk but never run: utils/zod.ts sets `jitless` before any schema exists (a unit test holds it).
 */
function findEval(files, code) {
  return [...new Set(files)]
    .filter(file => EVAL_CODE.test(code(file)))
    .map(file => ({ file, guarded: describe(code(file)).includes('zod') }))
}

const kb = bytes => (bytes / 1000).toFixed(1)

function printReport(report, budgetKb) {
  const lines = []
  lines.push(`entry ${report.entry.file}: ${kb(report.entry.chunkGzip)} KB gzip alone, ${kb(report.entry.gzip)} KB with its static imports (${report.entry.files.length} files)`)
  lines.push(`every route's document loads ${report.document.files.length} modules (entry and preloads), ${kb(report.document.gzip)} KB gzip`)
  lines.push('')
  const width = Math.max(...report.routes.map(route => route.path.length), 5)
  lines.push(`${'route'.padEnd(width)}  ${'layout'.padEnd(10)}  ${'locale'.padEnd(6)}  +route KB  initial KB`)
  for (const route of [...report.routes].sort((a, b) => a.path.localeCompare(b.path))) {
    const over = route.totalGzip > budgetKb * 1000 ? `  over ${budgetKb} KB` : ''
    lines.push(`${route.path.padEnd(width)}  ${String(route.layout ?? '-').padEnd(10)}  ${route.locale.padEnd(6)}  ${kb(route.routeGzip).padStart(9)}  ${kb(route.totalGzip).padStart(10)}${over}`)
  }
  lines.push('')
  lines.push('lazy chunks (largest first, gzip KB):')
  for (const chunk of report.lazyChunks.slice(0, 12)) {
    lines.push(`  ${chunk.file.padEnd(24)} ${kb(chunk.gzip).padStart(7)}  ${chunk.contents.join(', ')}`)
  }
  const unguarded = report.evalFindings.filter(finding => !finding.guarded)
  const guarded = report.evalFindings.filter(finding => finding.guarded).map(finding => finding.file)
  lines.push(unguarded.length === 0 ? 'no eval or Function constructor in any chunk' : `EVAL OR FUNCTION CONSTRUCTOR in: ${unguarded.map(f => f.file).join(', ')}`)
  if (guarded.length > 0) lines.push(`zod's parser compiler, never run (jitless): ${guarded.join(', ')}`)
  return lines.join('\n')
}

const xmlText = text => String(text).replace(/[<>&"]/g, char => ({ '<': '&lt;', '>': '&gt;', '&': '&amp;', '"': '&quot;' })[char])

/** The verdicts as JUnit XML, for the test command's summary: one case per route, one for eval. */
export function junitReport(report, budgetKb) {
  const cases = [...report.routes].sort((a, b) => a.path.localeCompare(b.path)).map((route) => {
    const name = `${route.path} loads at most ${budgetKb} KB of JavaScript before its first render`
    const figures = `${kb(route.totalGzip)} KB gzip (entry ${kb(report.document.gzip)} KB, route ${kb(route.routeGzip)} KB, locale ${route.locale})`
    return route.totalGzip > budgetKb * 1000
      ? `<testcase classname="bundle" name="${xmlText(name)}"><failure message="${xmlText(`over budget: ${figures}`)}"/></testcase>`
      : `<testcase classname="bundle" name="${xmlText(name)}"><system-out>${xmlText(figures)}</system-out></testcase>`
  })
  const unguarded = report.evalFindings.filter(finding => !finding.guarded).map(finding => finding.file)
  const evalName = 'no chunk calls eval or the Function constructor'
  cases.push(unguarded.length === 0
    ? `<testcase classname="bundle" name="${evalName}"/>`
    : `<testcase classname="bundle" name="${evalName}"><failure message="${xmlText(unguarded.join(', '))}"/></testcase>`)
  const failures = cases.filter(line => line.includes('<failure')).length
  return `<?xml version="1.0" encoding="UTF-8"?>\n<testsuites><testsuite name="client bundle budget" tests="${cases.length}" failures="${failures}">\n${cases.join('\n')}\n</testsuite></testsuites>\n`
}

function main() {
  const options = parseArgs(process.argv.slice(2))
  const packageDir = fileURLToPath(new URL('..', import.meta.url))
  const publicDir = resolve(options.dir ?? join(packageDir, '.output/public'))
  if (!existsSync(join(publicDir, 'index.html'))) {
    console.error(`no build at ${publicDir}: run \`npm run generate -w packages/client\` first`)
    process.exit(2)
  }
  const report = measure(publicDir)
  if (report.routes.length === 0) {
    console.error('no routes found in the entry chunk')
    process.exit(2)
  }
  if (options.json) {
    const { lazyChunks, ...rest } = report
    console.log(JSON.stringify({ ...rest, lazyChunks: lazyChunks.map(({ file, raw, gzip, contents }) => ({ file, raw, gzip, contents })) }, null, 2))
  }
  else console.log(printReport(report, options.budgetKb))
  if (options.junit) writeFileSync(options.junit, junitReport(report, options.budgetKb))
  const over = report.routes.filter(route => route.totalGzip > options.budgetKb * 1000)
  process.exit(over.length > 0 || report.evalFindings.some(finding => !finding.guarded) ? 1 : 0)
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main()
