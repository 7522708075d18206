// The cover-letter store: the list, the letter being edited, saving, generation and exports. Its `loading` is a
// plain flag (raised when a request starts, lowered when it settles), not the counted one of the other stores.
import type { Ref } from 'vue'
import { useNuxtApp, useState } from '#imports'
import { useFileDownload } from '~/composables/useApi'
import { useToast } from '~/composables/useToast'
import {
  readCoverLetter, readCoverLetterList, readGenerationResult, type CoverLetter, type GenerationResult,
} from '~/utils/records/coverLetters/coverLetterRecord'
import { STATE_SLOTS } from '~/utils/stateSlots'
import { unwrapPayload } from '~/utils/storeHelpers'
import type { ApiClient, ApiResult } from '~/utils/transport/apiClient'
import { coverLetterExportPath, pathSegment } from '~/utils/transport/apiPaths'
import type { DownloadRequest } from '~/utils/transport/rawRequest'

export type CoverLetterExportFormat = 'pdf' | 'docx'

/** A failed call with its catalogue text and the answer's status (0 when it never reached the stack). */
export class CoverLetterRequestError extends Error {
  readonly status: number
  constructor(message: string, status: number) {
    super(message)
    this.name = 'CoverLetterRequestError'
    this.status = status
  }
}

export interface CoverLetterStoreDeps {
  api: ApiClient
  coverLetters: Ref<CoverLetter[]>
  currentLetter: Ref<CoverLetter | null>
  loading: Ref<boolean>
  t: (key: string) => string
  toastError: (message: string) => void
  download: (request: DownloadRequest) => Promise<string>
}

export function letterExportFallbackName(id: string, format: CoverLetterExportFormat | undefined): string {
  return `cover-letter-${id}.${format === 'docx' ? 'docx' : 'pdf'}`
}

export function createCoverLetterStore({ api, coverLetters, currentLetter, loading, t, toastError, download }: CoverLetterStoreDeps) {
  const endpoint = api.api['cover-letters']
  const message = (name: string) => t(`apiErrors.coverLetters.${name}`)
  const one = (id: string) => endpoint[pathSegment(id)]

  async function flagged<T>(action: () => Promise<T>): Promise<T> {
    loading.value = true
    try {
      return await action()
    }
    finally {
      loading.value = false
    }
  }

  /** The answer's body; an error result or a body that is neither record nor list fails with `failure`. */
  function bodyOf(result: ApiResult, failure: string): unknown {
    if (result.error) throw new CoverLetterRequestError(failure, result.error.status || result.status || 0)
    try {
      return unwrapPayload(result.data, failure)
    }
    catch {
      throw new CoverLetterRequestError(failure, result.status)
    }
  }

  /** A letter the answer should hold; one that does not read shows `invalidText` and gives nothing. */
  function letterOf(body: unknown, invalidText: string): CoverLetter | undefined {
    const letter = readCoverLetter(body)
    if (!letter) toastError(invalidText)
    return letter
  }

  const loadList = async () => {
    const result: ApiResult = await endpoint.get()
    coverLetters.value = readCoverLetterList(bodyOf(result, message('fetchListFailed')))
    return coverLetters.value
  }

  // A write has happened once its own call succeeded: a failed list reload after it is not the write's failure
  // (reporting it would make the caller write again).
  const reloadAfterWrite = () => loadList().catch(() => undefined)

  const fetchCoverLetters = () => flagged(loadList)

  const getCoverLetter = (id: string) => flagged(async () => {
    const letter = letterOf(bodyOf(await one(id).get(), message('loadFailed')), message('loadFailed'))
    if (letter) currentLetter.value = letter
    return letter
  })

  const createCoverLetter = (body: Record<string, unknown>) => flagged(async () => {
    const letter = letterOf(bodyOf(await endpoint.post(body), message('generateFailed')), message('generateFailed'))
    await reloadAfterWrite()
    return letter
  })

  const updateCoverLetter = (id: string, body: Record<string, unknown>) => flagged(async () => {
    const letter = readCoverLetter(bodyOf(await one(id).put(body), message('saveFailed')))
    if (letter) currentLetter.value = letter
    await reloadAfterWrite()
    return letter
  })

  const deleteCoverLetter = (id: string) => flagged(async () => {
    bodyOf(await one(id).delete(), message('deleteFailed'))
    if (currentLetter.value?.id === id) currentLetter.value = null
    await reloadAfterWrite()
  })

  const generateCoverLetter = (body: Record<string, unknown>) => flagged(async (): Promise<GenerationResult | undefined> => {
    const generated = readGenerationResult(bodyOf(await endpoint.generate.post(body), message('generateFailed')))
    if (body.save === true) await reloadAfterWrite()
    return generated
  })

  const exportDocument = (id: string, format?: CoverLetterExportFormat, template?: string) => flagged(() => {
    const body: Record<string, string> = {}
    if (format) body.format = format
    if (template) body.template = template
    return download({ path: coverLetterExportPath(id), method: 'POST', body, fallbackFileName: letterExportFallbackName(id, format) })
  })

  return {
    coverLetters, currentLetter, loading,
    fetchCoverLetters, getCoverLetter, createCoverLetter, updateCoverLetter, deleteCoverLetter, generateCoverLetter,
    exportDocument,
  }
}

export type CoverLetterStore = ReturnType<typeof createCoverLetterStore>

export function useCoverLetterStore(): CoverLetterStore {
  const app = useNuxtApp()
  const t = (key: string) => (app.$i18n as { t: (key: string) => string }).t(key)
  const toast = useToast()
  return createCoverLetterStore({
    api: app.$api as ApiClient,
    coverLetters: useState<CoverLetter[]>(STATE_SLOTS.coverLettersList, () => []),
    currentLetter: useState<CoverLetter | null>(STATE_SLOTS.coverLetterCurrent, () => null),
    loading: useState<boolean>(STATE_SLOTS.coverLetterLoading, () => false),
    t,
    toastError: text => toast.error(text),
    download: useFileDownload(),
  })
}
