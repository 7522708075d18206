// The two calls "AI Match" makes outside the jobs store: the résumé list (only the first résumé's id is used) and
// the match request. They follow the store pattern (counted loading flag, catalogue failure texts, never the
// server's) so the résumé and AI stores can take them over without changing the page's flow.
import type { Ref } from 'vue'
import type { ApiClient } from '../../transport/apiClient'
import { asString, isRecord } from '../../coerce'
import { assertNoError, unwrapPayload, withLoading } from '../../storeHelpers'

export interface JobMatchCallDeps {
  api: ApiClient
  /** The shared `ai-loading` flag the chat raises too. */
  aiLoading: Ref<boolean>
  resumesLoading: Ref<boolean>
  t: (key: string) => string
}

export function createJobMatchCalls({ api, aiLoading, resumesLoading, t }: JobMatchCallDeps) {
  /** The ids of the stored résumés in the order the stack lists them; a non-list is none. */
  const fetchResumeIds = () => withLoading(resumesLoading, async () => {
    const failure = t('apiErrors.resumes.fetchListFailed')
    const { data, error } = await api.api.resumes.get()
    assertNoError(error, failure)
    const body = unwrapPayload(data, failure)
    if (!Array.isArray(body)) return []
    return body.map(item => (isRecord(item) ? asString(item.id) : undefined)).filter((id): id is string => id !== undefined)
  })

  /** Only success or failure is used; the body comes back as received. */
  const matchJobs = (resumeId: string) => withLoading(aiLoading, async () => {
    const failure = t('apiErrors.ai.matchJobsFailed')
    const { data, error } = await api.api.ai['match-jobs'].post({ resumeId })
    assertNoError(error, failure)
    return unwrapPayload(data, failure)
  })

  return { fetchResumeIds, matchJobs }
}

export type JobMatchCalls = ReturnType<typeof createJobMatchCalls>
