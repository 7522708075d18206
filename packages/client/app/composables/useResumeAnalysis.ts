// `analyzeResume` of the AI operations, which the résumé page calls after a score. The AI store owns it; until that
// store offers it, this binding makes the same call under the same shared `ai-loading` flag.
import type { Ref } from 'vue'
import { useNuxtApp, useState } from '#imports'
import { STATE_SLOTS } from '~/utils/stateSlots'
import { assertNoError, withLoading } from '~/utils/storeHelpers'
import type { ApiClient, ApiResult } from '~/utils/transport/apiClient'

export interface ResumeAnalysisDeps {
  api: ApiClient
  loading: Ref<boolean>
  t: (key: string) => string
}

export function createResumeAnalysis({ api, loading, t }: ResumeAnalysisDeps) {
  /** The stack's analysis, unchanged; a failure carries the catalogue text, never the service's own. */
  return (resumeId: string) => withLoading(loading, async () => {
    const result: ApiResult = await api.api.ai['analyze-resume'].post({ resumeId })
    assertNoError(result.error, t('apiErrors.ai.analyzeResumeFailed'))
    return result.data
  })
}

export function useResumeAnalysis() {
  const app = useNuxtApp()
  return createResumeAnalysis({
    api: app.$api as ApiClient,
    loading: useState<boolean>(STATE_SLOTS.aiLoading, () => false),
    t: key => (app.$i18n as { t: (key: string) => string }).t(key),
  })
}
