// The settings store: one normalised copy of the user's settings, loaded once and reloaded after every change.
import { computed, type Ref } from 'vue'
import { useNuxtApp, useState } from '#imports'
import {
  chatRoutingPreference, isAiConfigurationIncomplete, localProviderState, providerDisplayList, readProviderTestResult,
  type AiProviderId, type AiPurpose, type LocalProviderInput, type ProviderTestResult,
} from '~/utils/records/settings/aiProviders'
import type { ApiClient } from '~/utils/transport/apiClient'
import type { SettingsRecord } from '~/utils/records/settings/settingsRecord'
import { STATE_SLOTS } from '~/utils/stateSlots'
import { assertNoError, requireValue, withLoading } from '~/utils/storeHelpers'

export interface SettingsStoreDeps {
  api: ApiClient
  settings: Ref<SettingsRecord | null>
  loading: Ref<boolean>
  /** Translates a catalogue key at the moment a failure happens. */
  t: (key: string) => string
}

// The normaliser (with the default job taxonomy and the provider and speech defaults it carries) is fetched beside
// the first settings request instead of riding in the entry chunk that every route loads.
const loadNormalizer = () => import('~/utils/records/settings/settingsRecord').then(module => module.normalizeSettings)

// One shared GET per settings slot: concurrent callers wait for the same answer.
const inFlight = new WeakMap<Ref<SettingsRecord | null>, Promise<SettingsRecord | null>>()

export function createSettingsStore({ api, settings, loading, t }: SettingsStoreDeps) {
  // Reached at call time: code that only reads the held record (the brand) needs no API client.
  const settingsApi = () => api.api.settings

  function fetchSettings(options: { force?: boolean } = {}): Promise<SettingsRecord | null> {
    if (settings.value && !options.force) return Promise.resolve(settings.value)
    const pending = inFlight.get(settings)
    if (pending) return pending
    const request = withLoading(loading, async () => {
      const [{ data, error }, normalizeSettings] = await Promise.all([settingsApi().get(), loadNormalizer().catch(() => null)])
      assertNoError(error, t('apiErrors.settings.fetchFailed'))
      if (!normalizeSettings) throw new Error(t('apiErrors.settings.fetchFailed'))
      settings.value = requireValue(normalizeSettings(data), t('apiErrors.settings.invalidPayload'))
      return settings.value
    }).finally(() => inFlight.delete(settings))
    inFlight.set(settings, request)
    return request
  }

  async function writeThenReload(call: () => Promise<{ error: unknown }>, failureKey: string): Promise<SettingsRecord | null> {
    await withLoading(loading, async () => {
      const { error } = await call()
      assertNoError(error, t(failureKey))
    })
    return fetchSettings({ force: true })
  }

  const updateSettings = (partial: Partial<SettingsRecord> | Record<string, unknown>) =>
    writeThenReload(() => settingsApi().put(partial), 'apiErrors.settings.updateFailed')

  const updateApiKeys = (keys: Record<string, unknown>) =>
    writeThenReload(() => settingsApi()['api-keys'].put(keys), 'apiErrors.settings.updateApiKeysFailed')

  const updateJobTaxonomy = (taxonomy: unknown) =>
    writeThenReload(() => settingsApi()['job-taxonomy'].put(taxonomy), 'apiErrors.settings.updateFailed')

  /** Never fails: an unusable answer reads as invalid with the `error` code. */
  async function testApiKey(provider: AiProviderId, key: string, model?: string): Promise<ProviderTestResult> {
    try {
      const { data, error } = await settingsApi()['test-api-key'].post({ provider, key, model })
      if (error || data === null || data === undefined) return { valid: false, diagnosticCode: 'error' }
      return readProviderTestResult(data)
    }
    catch {
      return { valid: false, diagnosticCode: 'error' }
    }
  }

  function exportWorkspace(): Promise<unknown> {
    return withLoading(loading, async () => {
      const { data, error } = await settingsApi().export.get()
      assertNoError(error, t('apiErrors.settings.exportFailed'))
      if (data === null || data === undefined || data === '') throw new Error(t('apiErrors.settings.missingResponse'))
      return data
    })
  }

  const importWorkspace = (exported: unknown) =>
    writeThenReload(() => settingsApi().import.post(exported), 'apiErrors.settings.importFailed')

  return {
    settings,
    loading,
    isAiConfigurationIncomplete: computed(() => isAiConfigurationIncomplete(settings.value)),
    providerDiagnostics: computed(() => settings.value?.providerDiagnostics ?? {}),
    chatRoutingPreference: (purpose: AiPurpose = 'chat') => chatRoutingPreference(settings.value, purpose),
    localProviderState: (input?: LocalProviderInput) => localProviderState(settings.value, input),
    providerDisplayList: (received?: unknown) => providerDisplayList(settings.value, received),
    fetchSettings,
    updateSettings,
    updateApiKeys,
    updateJobTaxonomy,
    testApiKey,
    exportWorkspace,
    importWorkspace,
  }
}

export type SettingsStore = ReturnType<typeof createSettingsStore>

export function useSettingsStore(): SettingsStore {
  const app = useNuxtApp()
  return createSettingsStore({
    api: app.$api as ApiClient,
    settings: useState<SettingsRecord | null>(STATE_SLOTS.appSettings, () => null),
    loading: useState<boolean>(STATE_SLOTS.settingsLoading, () => false),
    t: key => (app.$i18n as { t: (key: string) => string }).t(key),
  })
}
