// The user store: the normalised profile in the `user-profile` slot.
import type { Ref } from 'vue'
import { useNuxtApp, useState } from '#imports'
import type { ApiClient } from '~/utils/transport/apiClient'
import { STATE_SLOTS } from '~/utils/stateSlots'
import { assertNoError, requireValue, withLoading } from '~/utils/storeHelpers'
import { normalizeUserProfile, type UserProfile } from '~/utils/records/user/userProfile'

export interface UserStoreDeps {
  api: ApiClient
  profile: Ref<UserProfile | null>
  loading: Ref<boolean>
  t: (key: string) => string
}

export function createUserStore({ api, profile, loading, t }: UserStoreDeps) {
  const endpoint = api.api.user.profile

  const fetchProfile = () => withLoading(loading, async () => {
    const { data, error } = await endpoint.get()
    assertNoError(error, t('apiErrors.user.fetchFailed'))
    profile.value = requireValue(normalizeUserProfile(data), t('apiErrors.user.invalidPayload'))
    return profile.value
  })

  const updateProfile = (partial: Partial<UserProfile> | Record<string, unknown>) => withLoading(loading, async () => {
    const { data, error } = await endpoint.put(partial)
    assertNoError(error, t('apiErrors.user.updateFailed'))
    profile.value = requireValue(normalizeUserProfile(data), t('apiErrors.user.invalidPayload'))
    return profile.value
  })

  return { profile, loading, fetchProfile, updateProfile }
}

export type UserStore = ReturnType<typeof createUserStore>

export function useUserStore(): UserStore {
  const app = useNuxtApp()
  return createUserStore({
    api: app.$api as ApiClient,
    profile: useState<UserProfile | null>(STATE_SLOTS.userProfile, () => null),
    loading: useState<boolean>(STATE_SLOTS.userLoading, () => false),
    t: key => (app.$i18n as { t: (key: string) => string }).t(key),
  })
}
