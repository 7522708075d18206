// The shared query cache, configured from the public runtime configuration.
import { QueryClient, VueQueryPlugin } from '@tanstack/vue-query'
import { queryDefaults } from '~/utils/queryConfig'

export default defineNuxtPlugin({
  name: 'query',
  setup(nuxtApp) {
    const queryClient = new QueryClient({
      defaultOptions: { queries: queryDefaults(useRuntimeConfig().public as Record<string, unknown>) },
    })
    nuxtApp.vueApp.use(VueQueryPlugin, { queryClient })
    return { provide: { queryClient } }
  },
})
