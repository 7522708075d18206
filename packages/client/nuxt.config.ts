import { existsSync } from 'node:fs'
import { copyFile } from 'node:fs/promises'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import tailwindcss from '@tailwindcss/vite'
import { isPageNamespace } from './app/locales/pageNamespaces'
import { THEME_BOOT_SCRIPT } from './app/utils/shell/themeBootScript'

const productTitle = 'TullyForge - Career OS for Game Industry Hiring'
const productDescription =
  'Plan applications, tailor resumes, prep interviews, and run job-search automation from one workspace built for game industry hiring.'

// One chunk per locale for its translations outside the page catalogues: they always load together, when the locale
// is first used, and one request beats a dozen small ones.
const LOCALE_FILE = /[\\/]app[\\/]locales[\\/]([\w-]+)[\\/]([\w$-]+)\.json$/
function localeChunk(id: string): string | null {
  const match = LOCALE_FILE.exec(id)
  return match && match[1] !== 'en-US' && !isPageNamespace(match[2]) ? `locale-${match[1]}` : null
}

// The icons of the registry (components/icon/registry.ts) but the empty state's and the job page's bookmark: most
// pages show one of those two and no other icon.
const REGISTRY_ICON = /[\\/]app[\\/]components[\\/]icon[\\/]Icon(?!DocumentText\b|Bookmark\b)\w+\.vue$/

// The shell's stylesheet is optional at configure time so the package builds before the shell lands.
const mainCss = fileURLToPath(new URL('./app/assets/css/main.css', import.meta.url))

export default defineNuxtConfig({
  compatibilityDate: '2025-07-15',
  ssr: false,
  // A fixed build id keeps the inline boot script byte-identical across builds, so the host's script hashes hold.
  buildId: 'tullyforge',
  telemetry: false,
  devtools: { enabled: false },
  app: {
    baseURL: '/',
    buildAssetsDir: '/_nuxt/',
    rootId: '__nuxt',
    teleportId: 'teleports',
    head: {
      htmlAttrs: { lang: 'en-US' },
      title: productTitle,
      meta: [
        { charset: 'utf-8' },
        { name: 'viewport', content: 'width=device-width, initial-scale=1' },
        { name: 'description', content: productDescription },
      ],
      link: [
        { rel: 'icon', type: 'image/svg+xml', href: '/favicon.svg' },
        { rel: 'shortcut icon', type: 'image/svg+xml', href: '/favicon.svg' },
      ],
      // The saved theme before the first paint (see utils/shell/themeBootScript.ts).
      script: [{ innerHTML: THEME_BOOT_SCRIPT, tagPosition: 'head' }],
    },
  },
  // Only single-file components are components; the .ts helpers beside them are plain modules.
  components: { dirs: [{ path: '~/components', extensions: ['vue'] }] },
  // Stores are used like composables: auto-imported by name. Nuxt scans only the top level of utils/ (and
  // utils/*/index.ts); the subfolders by kind are listed here. utils/editor is left out on purpose: CodeMirror is
  // loaded only through AppCodeEditor's dynamic import, and an auto-import could pull it into a static graph.
  imports: { dirs: ['stores', 'utils/transport', 'utils/records/**', 'utils/pages/**', 'utils/shell', 'utils/ui'] },
  css: existsSync(mainCss) ? ['~/assets/css/main.css'] : [],
  runtimeConfig: {
    public: {
      apiBase: 'http://127.0.0.1:3000',
      wsBase: 'ws://127.0.0.1:3000',
      appTitle: productTitle,
      appDescription: productDescription,
      queryStaleTimeMs: 60000,
      queryRetryCount: 1,
      queryRefetchOnFocus: true,
      i18n: {
        defaultLocale: 'en-US',
        fallbackLocale: 'en-US',
        localeCookieKey: 'tully-locale',
        supportedLocales: ['en-US', 'es-ES', 'fr-FR', 'ja-JP'],
      },
    },
  },
  // The page runs under a content policy without 'unsafe-eval': vue-i18n must interpret messages (JIT), not eval them.
  vite: {
    plugins: [tailwindcss()],
    build: {
      rolldownOptions: {
        output: {
          codeSplitting: {
            groups: [
              // What Nuxt configures when nothing else is set: every module of the initial load in the entry chunk.
              { name: 'entry', tags: ['$initial'] },
              { name: localeChunk, debugName: 'locale' },
              // The workspace frame with everything it imports: every page but setup loads all of it anyway.
              { name: 'shell', test: /[\\/]app[\\/]layouts[\\/]default\.vue/ },
              // Every component's tiny compiler helper stays in its own chunk, not in the first group that reaches it.
              { name: 'sfc-helper', test: /plugin-vue:export-helper/ },
              // The icons components receive by name load together through their registry; apart, each tiny icon
              // would be a chunk of its own.
              { name: 'icons', test: REGISTRY_ICON },
            ],
          },
        },
      },
    },
    define: {
      __INTLIFY_JIT_COMPILATION__: true,
      __INTLIFY_DROP_MESSAGE_COMPILER__: false,
      __INTLIFY_PROD_DEVTOOLS__: false,
      // No global <i18n-t>/<i18n-d>/<i18n-n> or v-t: import `Translation` from vue-i18n where a page needs one.
      __VUE_I18N_FULL_INSTALL__: false,
      __VUE_I18N_LEGACY_API__: false,
    },
  },
  experimental: {
    // The packed client has no server to ask for newer builds or route rules.
    appManifest: false,
    // No server components: their link-navigation plug-in would only add to the entry chunk.
    componentIslands: false,
    // A page's catalogues are read from its route record in the entry, like its layout and middleware.
    extraPageMetaExtractionKeys: ['messages'],
  },
  nitro: {
    // Exactly one entry document and its two fallback copies; the host serves 200.html for every app path.
    prerender: { routes: ['/', '/200.html', '/404.html'], crawlLinks: false },
    hooks: {
      // The payload's generation time is the only byte that differs between builds and between the three
      // entry documents; pin it so they are identical copies.
      'prerender:generate'(route) {
        if (typeof route.contents === 'string') {
          route.contents = route.contents.replace(/(\[\{"prerenderedAt":1,[^\]]*?\},)\d+/, '$10')
        }
      },
    },
  },
  hooks: {
    // The three entry documents are byte-identical copies of 200.html. Rendered for `/`, the document would also
    // preload the dashboard's chunks, which every other route (all served this same document) would then fetch
    // for nothing; the router loads each page's chunks with their preloads itself.
    'nitro:init'(nitro) {
      nitro.hooks.hook('prerender:done', async () => {
        const dir = nitro.options.output.publicDir
        for (const copy of ['index.html', '404.html']) await copyFile(join(dir, '200.html'), join(dir, copy))
      })
    },
  },
  typescript: { strict: true },
})
