// The API client and the helpers built on it, for components and stores.
import { useNuxtApp, useRuntimeConfig } from '#imports'
import type { ApiClient } from '~/utils/transport/apiClient'
import { checkAuthStatus, initAuth } from '~/utils/transport/auth'
import { downloadFile, type DownloadRequest, type RuntimeContext } from '~/utils/transport/rawRequest'

export function useApi(): ApiClient {
  return useNuxtApp().$api as ApiClient
}

export function useAccessKey() {
  const app = useNuxtApp()
  return {
    key: app.$accessKey as Readonly<import('vue').ShallowRef<string | null>>,
    getStoredApiKey: app.$getStoredApiKey as () => string | null,
    setStoredApiKey: app.$setStoredApiKey as (value: string | null | undefined) => void,
  }
}

/** The configured API base (or "/") and, read at each call, the current page URL. */
export function useRuntimeContext(): () => RuntimeContext {
  const configured = useRuntimeConfig().public.apiBase
  const apiBase = typeof configured === 'string' && configured.trim() !== '' ? configured : '/'
  return () => ({ apiBase, pageUrl: typeof window !== 'undefined' ? window.location.href : 'http://localhost/' })
}

export function useAuth() {
  const api = useApi()
  const { t } = useNuxtApp().$i18n as { t: (key: string) => string }
  return {
    checkAuthStatus: () => checkAuthStatus(api),
    initAuth: (setupToken?: string | null) => initAuth(api, setupToken, t('apiErrors.auth.initFailed')),
  }
}

/** Downloads an export from the stack with the stored key; resolves to the saved file name. */
export function useFileDownload() {
  const { getStoredApiKey } = useAccessKey()
  const context = useRuntimeContext()
  return (request: DownloadRequest) => downloadFile(context(), getStoredApiKey, request)
}
