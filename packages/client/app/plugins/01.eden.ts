// Builds the one API client and the access-key store and offers them to every component and store.
import { createAccessKeyStore } from '~/utils/transport/accessKey'
import { createApiClient } from '~/utils/transport/apiClient'

export default defineNuxtPlugin({
  name: 'eden',
  setup() {
    const config = useRuntimeConfig()
    const accessKey = createAccessKeyStore()
    const api = createApiClient({
      baseUrl: config.public.apiBase as string | undefined,
      getKey: accessKey.get,
      // The only reaction to a 401: forget the key. The guard sends the user to /setup on the next navigation.
      onUnauthorized: () => accessKey.set(null),
    })
    return {
      provide: {
        api,
        accessKey: accessKey.key,
        getStoredApiKey: accessKey.get,
        setStoredApiKey: accessKey.set,
      },
    }
  },
})
