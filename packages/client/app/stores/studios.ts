// The studios store: the studio directory as last loaded and the current studio (the detail page, the interview hub
// and the chat context read it). Page-only calls such as the analytics go through the API client directly.
import type { Ref } from 'vue'
import { useNuxtApp, useState } from '#imports'
import { isRecord } from '~/utils/coerce'
import { normalizeStudio, readStudioList, type Studio } from '~/utils/records/studios/studioRecord'
import { STATE_SLOTS } from '~/utils/stateSlots'
import { assertNoError, requireValue, unwrapPayload, withLoading } from '~/utils/storeHelpers'
import type { ApiClient, ApiResult } from '~/utils/transport/apiClient'
import { pathSegment } from '~/utils/transport/apiPaths'

/** Query parameters of the studio list; no page sends any today. */
export type StudioQuery = Record<string, string>

export interface StudiosStoreDeps {
  api: ApiClient
  studios: Ref<Studio[]>
  currentStudio: Ref<Studio | null>
  loading: Ref<boolean>
  t: (key: string) => string
}

export function createStudiosStore({ api, studios, currentStudio, loading, t }: StudiosStoreDeps) {
  const endpoint = api.api.studios
  const message = (name: string) => t(`apiErrors.studios.${name}`)

  const call = (request: () => Promise<ApiResult>, failure: string) => withLoading(loading, async () => {
    const { data, error } = await request()
    assertNoError(error, message(failure))
    return unwrapPayload(data, message(failure))
  })
  const readStudio = (body: unknown) => requireValue(normalizeStudio(body), message('invalidPayload'))
  // A write has happened once its call succeeds: a failed reload afterwards keeps the old list.
  const reload = () => searchStudios().catch(() => undefined)

  async function searchStudios(query?: StudioQuery) {
    const params = isRecord(query) ? { ...query } : {}
    studios.value = readStudioList(await call(() => endpoint.get({ query: params }), 'searchFailed'))
    return studios.value
  }

  async function getStudio(id: string) {
    currentStudio.value = readStudio(await call(() => endpoint[pathSegment(id)].get(), 'fetchFailed'))
    return currentStudio.value
  }

  async function createStudio(body: Record<string, unknown>) {
    const studio = readStudio(await call(() => endpoint.post(body), 'createFailed'))
    await reload()
    return studio
  }

  async function updateStudio(id: string, body: Record<string, unknown>) {
    const studio = readStudio(await call(() => endpoint[pathSegment(id)].put(body), 'updateFailed'))
    currentStudio.value = studio
    await reload()
    return studio
  }

  async function deleteStudio(id: string) {
    const body = await call(() => endpoint[pathSegment(id)].delete(), 'deleteFailed')
    if (currentStudio.value?.id === id) currentStudio.value = null
    await reload()
    return body
  }

  /** Asks the stack for a fresh AI brief of the studio; the answer becomes the current studio. */
  async function analyzeStudio(id: string) {
    currentStudio.value = readStudio(await call(() => endpoint[pathSegment(id)].analyze.post({}), 'analyzeFailed'))
    return currentStudio.value
  }

  return {
    studios, currentStudio, studio: currentStudio, loading,
    searchStudios, fetchStudios: searchStudios,
    getStudio, fetchStudioById: getStudio, fetchStudio: getStudio,
    createStudio, updateStudio, deleteStudio, analyzeStudio,
  }
}

export type StudiosStore = ReturnType<typeof createStudiosStore>

export function useStudiosStore(): StudiosStore {
  const app = useNuxtApp()
  return createStudiosStore({
    api: app.$api as ApiClient,
    studios: useState<Studio[]>(STATE_SLOTS.studiosList, () => []),
    currentStudio: useState<Studio | null>(STATE_SLOTS.studioCurrent, () => null),
    loading: useState<boolean>(STATE_SLOTS.studioLoading, () => false),
    t: key => (app.$i18n as { t: (key: string) => string }).t(key),
  })
}
