// The résumé store: the library, the résumé being edited, saving, AI enhance and score, exports with their reading
// check, and the guided builder's two calls.
import type { Ref } from 'vue'
import { useNuxtApp, useState } from '#imports'
import { useFileDownload } from '~/composables/useApi'
import { isRecord } from '~/utils/coerce'
import { readAtsCheck, readCvQuestions, type AtsCheck, type CvQuestionSet } from '~/utils/records/resumes/resumeAnswers'
import { readResume, readResumeList, type Resume } from '~/utils/records/resumes/resumeRecord'
import { STATE_SLOTS } from '~/utils/stateSlots'
import { assertNoError, requireValue, unwrapPayload, withLoading } from '~/utils/storeHelpers'
import type { ApiClient, ApiResult } from '~/utils/transport/apiClient'
import { pathSegment, resumeExportPath } from '~/utils/transport/apiPaths'
import type { DownloadRequest } from '~/utils/transport/rawRequest'
import type { DocumentPageSize } from '~/utils/records/settings/settingsRecord'

export type ResumeExportFormat = 'pdf' | 'docx'

export interface CvAnswer {
  id: string
  question: string
  answer: string
  category: string
}

export interface CvTarget {
  targetRole: string
  studioName?: string
  experienceLevel?: string
}

export interface ResumesStoreDeps {
  api: ApiClient
  resumes: Ref<Resume[]>
  currentResume: Ref<Resume | null>
  loading: Ref<boolean>
  t: (key: string) => string
  download: (request: DownloadRequest) => Promise<string>
}

/**
 * The readable text of an answer shaped `{error: "…", details?: "…"}` (a failed status's body or a 2xx body):
 * `details` when it is text, else the `error` text; undefined when `error` is not a string.
 */
export function errorDetail(body: unknown): string | undefined {
  if (!isRecord(body) || typeof body.error !== 'string') return undefined
  if (typeof body.details === 'string' && body.details.trim() !== '') return body.details
  return body.error.trim() !== '' ? body.error : undefined
}

export function exportFallbackName(id: string, format: ResumeExportFormat | undefined): string {
  return `resume-${id}.${format === 'docx' ? 'docx' : 'pdf'}`
}

export function createResumesStore({ api, resumes, currentResume, loading, t, download }: ResumesStoreDeps) {
  const endpoint = api.api.resumes
  const message = (name: string) => t(`apiErrors.resumes.${name}`)
  const one = (id: string) => endpoint[pathSegment(id)]

  /** The résumé of a single-record answer; an error fails with `failure`, a record that does not read with the invalid-payload text. */
  const readOne = (result: ApiResult, failure: string): Resume => {
    assertNoError(result.error, failure)
    return requireValue(readResume(unwrapPayload(result.data, failure)), message('invalidPayload'))
  }

  const fetchResumes = () => withLoading(loading, async () => {
    const result: ApiResult = await endpoint.get()
    assertNoError(result.error, message('fetchListFailed'))
    resumes.value = readResumeList(unwrapPayload(result.data, message('fetchListFailed')))
    return resumes.value
  })

  const getResume = (id: string) => withLoading(loading, async () => {
    const resume = readOne(await one(id).get(), message('fetchFailed'))
    currentResume.value = resume
    return resume
  })

  const createResume = (body: Record<string, unknown>) => withLoading(loading, async () => {
    const resume = readOne(await endpoint.post(body), message('createFailed'))
    await fetchResumes()
    return resume
  })

  const updateResume = (id: string, body: Record<string, unknown>) => withLoading(loading, async () => {
    const resume = readOne(await one(id).put(body), message('updateFailed'))
    currentResume.value = resume
    await fetchResumes()
    return resume
  })

  /** The update replaces the stored content, so the caller sends the résumé's whole content with the flag. */
  const setDefaultResume = (id: string, content: Record<string, unknown>) => withLoading(loading, async () => {
    const resume = readOne(await one(id).put({ ...content, isDefault: true }), message('updateFailed'))
    if (currentResume.value?.id === id) currentResume.value = resume
    await fetchResumes()
    return resume
  })

  const deleteResume = (id: string) => withLoading(loading, async () => {
    const result: ApiResult = await one(id).delete()
    assertNoError(result.error, message('deleteFailed'))
    unwrapPayload(result.data, message('deleteFailed'))
    if (currentResume.value?.id === id) currentResume.value = null
    await fetchResumes()
  })

  const exportResume = (id: string, template?: string, format?: ResumeExportFormat, pageSize?: DocumentPageSize) =>
    withLoading(loading, () => {
      const body: Record<string, string> = {}
      if (template) body.template = template
      if (format) body.format = format
      if (pageSize) body.pageSize = pageSize
      return download({ path: resumeExportPath(id), method: 'POST', body, fallbackFileName: exportFallbackName(id, format) })
    })

  const aiEnhance = (id: string) => withLoading(loading, async () => {
    const resume = readOne(await one(id)['ai-enhance'].post({}), message('enhanceFailed'))
    currentResume.value = resume
    await fetchResumes()
    return resume
  })

  const aiScore = (id: string, jobId = '') => withLoading(loading, async () => {
    const result: ApiResult = await one(id)['ai-score'].post({ jobId })
    const body = result.error ? result.error.value : result.data
    const detail = errorDetail(body)
    if (detail) throw new Error(detail)
    if (result.error || !isRecord(body) || 'error' in body) throw new Error(message('scoreFailed'))
    return body
  })

  /** The reading check of the PDF just exported; nothing when the check itself fails (the export has succeeded). */
  const checkExport = async (id: string, template?: string, pageSize?: DocumentPageSize): Promise<AtsCheck | undefined> => {
    const body: Record<string, string> = {}
    if (template) body.template = template
    if (pageSize) body.pageSize = pageSize
    const result: ApiResult = await one(id)['ats-check'].post(body).catch(() => undefined)
    return result && !result.error ? readAtsCheck(result.data) : undefined
  }

  // The builder's two calls run outside the loading flag: the library's skeleton must not cover the builder.
  const generateCvQuestions = async (target: CvTarget): Promise<CvQuestionSet> => {
    const result: ApiResult = await endpoint['from-questions'].generate.post(target)
    assertNoError(result.error, message('generateQuestionsFailed'))
    return readCvQuestions(unwrapPayload(result.data, message('generateQuestionsFailed')))
  }

  const synthesizeCvResume = async (questionsAndAnswers: CvAnswer[]): Promise<Record<string, unknown> & { id: string }> => {
    const result: ApiResult = await endpoint['from-questions'].synthesize.post({ questionsAndAnswers })
    const body = result.error ? result.error.value : result.data
    if (isRecord(body) && typeof body.error === 'string') throw new Error(errorDetail(body) ?? message('unknownError'))
    if (result.error || !isRecord(body)) throw new Error(message('synthesizeFailed'))
    // An empty id passes here; the builder refuses it with its own text.
    if (typeof body.id !== 'string') throw new Error(message('synthesisMissingId'))
    return body as Record<string, unknown> & { id: string }
  }

  return {
    resumes, currentResume, loading,
    fetchResumes, getResume, createResume, updateResume, setDefaultResume, deleteResume, exportResume, checkExport,
    aiEnhance, aiScore, generateCvQuestions, synthesizeCvResume,
  }
}

export type ResumesStore = ReturnType<typeof createResumesStore>

export function useResumesStore(): ResumesStore {
  const app = useNuxtApp()
  return createResumesStore({
    api: app.$api as ApiClient,
    resumes: useState<Resume[]>(STATE_SLOTS.resumesList, () => []),
    currentResume: useState<Resume | null>(STATE_SLOTS.resumeCurrent, () => null),
    loading: useState<boolean>(STATE_SLOTS.resumeLoading, () => false),
    t: key => (app.$i18n as { t: (key: string) => string }).t(key),
    download: useFileDownload(),
  })
}
