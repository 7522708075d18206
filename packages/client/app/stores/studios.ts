// The studios store. So far only the read that the chat context needs: load one studio as the current one.
import type { Ref } from 'vue'
import { useNuxtApp, useState } from '#imports'
import { readStudioSummary, type StudioSummary } from '~/utils/records/studios/studioRecord'
import { STATE_SLOTS } from '~/utils/stateSlots'
import { assertNoError, requireValue, withLoading } from '~/utils/storeHelpers'
import type { ApiClient } from '~/utils/transport/apiClient'
import { pathSegment } from '~/utils/transport/apiPaths'

export interface StudiosStoreDeps {
  api: ApiClient
  currentStudio: Ref<StudioSummary | null>
  loading: Ref<boolean>
  t: (key: string) => string
}

export function createStudiosStore({ api, currentStudio, loading, t }: StudiosStoreDeps) {
  const fetchStudio = (id: string) => withLoading(loading, async () => {
    const { data, error } = await api.api.studios[pathSegment(id)].get()
    assertNoError(error, t('apiErrors.studios.fetchFailed'))
    currentStudio.value = requireValue(readStudioSummary(data), t('apiErrors.studios.invalidPayload'))
    return currentStudio.value
  })
  return { currentStudio, loading, fetchStudio }
}

export type StudiosStore = ReturnType<typeof createStudiosStore>

export function useStudiosStore(): StudiosStore {
  const app = useNuxtApp()
  return createStudiosStore({
    api: app.$api as ApiClient,
    currentStudio: useState<StudioSummary | null>(STATE_SLOTS.studioCurrent, () => null),
    loading: useState<boolean>(STATE_SLOTS.studioLoading, () => false),
    t: key => (app.$i18n as { t: (key: string) => string }).t(key),
  })
}
