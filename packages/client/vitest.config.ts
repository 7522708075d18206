import { fileURLToPath } from 'node:url'
import vue from '@vitejs/plugin-vue'
import Unimport from 'unimport/unplugin'
import { defineConfig } from 'vitest/config'

const appDir = fileURLToPath(new URL('./app', import.meta.url))
const nuxtImports = fileURLToPath(new URL('./tests/unit/support/nuxt-imports.ts', import.meta.url))

// Unit tests run the app's modules outside Nuxt: Vue's and our own auto-imports are resolved by unimport, and
// the few Nuxt runtime functions come from a small in-memory stand-in (tests/unit/support/nuxt-imports.ts).
export default defineConfig({
  plugins: [
    vue(),
    Unimport.vite({
      presets: ['vue'],
      dirs: [`${appDir}/composables/**`, `${appDir}/utils/**`, `${appDir}/stores/**`],
      addons: { vueTemplate: true },
      imports: [
        { from: nuxtImports, name: 'useState' },
        { from: nuxtImports, name: 'useNuxtApp' },
        { from: nuxtImports, name: 'useRuntimeConfig' },
        { from: nuxtImports, name: 'useCookie' },
        { from: nuxtImports, name: 'useRouter' },
        { from: nuxtImports, name: 'useRoute' },
        { from: nuxtImports, name: 'navigateTo' },
        { from: nuxtImports, name: 'defineNuxtPlugin' },
        { from: 'vue-i18n', name: 'useI18n' },
      ],
    }),
  ],
  resolve: {
    alias: [
      { find: /^#(app|imports)$/, replacement: nuxtImports },
      { find: /^[~@]\//, replacement: `${appDir}/` },
    ],
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/unit/**/*.test.ts'],
    restoreMocks: true,
  },
})
