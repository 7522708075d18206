// The portfolio store: the one portfolio with its projects, profile and project writes, queued moves, project
// images (upload and address import) and the export.
import type { Ref } from 'vue'
import { useNuxtApp, useState } from '#imports'
import { useAccessKey, useFileDownload, useRuntimeContext } from '~/composables/useApi'
import { isRecord } from '~/utils/coerce'
import { createMoveQueue, type MoveOutcome } from '~/utils/pages/portfolio/moveQueue'
import { moveProject as movedList, orderedProjectIds, type MoveDirection } from '~/utils/pages/portfolio/portfolioProjects'
import {
  readPortfolio, readPortfolioMedia, type Portfolio, type PortfolioMedia, type PortfolioProject,
} from '~/utils/records/portfolio/portfolioRecord'
import { STATE_SLOTS } from '~/utils/stateSlots'
import { unwrapData, withLoading } from '~/utils/storeHelpers'
import type { ApiClient, ApiResult } from '~/utils/transport/apiClient'
import { pathSegment, portfolioExportPath, portfolioMediaPath } from '~/utils/transport/apiPaths'
import { RawRequestError, requestJson, type DownloadRequest } from '~/utils/transport/rawRequest'

export type PortfolioExportFormat = 'pdf' | 'docx'

/** The image types an upload may carry; the stack checks the bytes themselves. */
export const UPLOAD_IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/webp'] as const

export interface PortfolioStoreDeps {
  api: ApiClient
  portfolio: Ref<Portfolio | null>
  projects: Ref<PortfolioProject[]>
  loading: Ref<boolean>
  t: (key: string) => string
  download: (request: DownloadRequest) => Promise<string>
  /** A request outside the API client (a raw file body), with the key; resolves to the decoded JSON answer. */
  requestJson: (path: string, init: RequestInit) => Promise<unknown>
}

export function portfolioExportFallbackName(format: PortfolioExportFormat | undefined): string {
  return format === 'docx' ? 'portfolio.docx' : 'portfolio.pdf'
}

/** The stack's own message of a refused media request (it names the reason), else the fallback. */
export function mediaFailureMessage(error: unknown, fallback: string): string {
  if (error instanceof RawRequestError && isRecord(error.value) && typeof error.value.message === 'string' && error.value.message.trim() !== '') {
    return error.value.message
  }
  return fallback
}

export function createPortfolioStore({ api, portfolio, projects, loading, t, download, requestJson }: PortfolioStoreDeps) {
  const endpoint = api.api.portfolio
  const message = (name: string) => t(`apiErrors.portfolio.${name}`)

  const store = (value: Portfolio) => {
    portfolio.value = value
    projects.value = value.projects
  }

  /** The portfolio of an answer; an error, no body or a body that is not a record fails with the text. */
  const readAnswer = (result: ApiResult, failure: string): Portfolio => {
    const value = readPortfolio(unwrapData(result, message(failure)))
    if (!value) throw new Error(message(failure))
    return value
  }

  /** A write's answer must be a record; what it holds is read back through the portfolio. */
  const requireRecord = (result: ApiResult, failure: string) => {
    if (!isRecord(unwrapData(result, message(failure)))) throw new Error(message(failure))
  }

  const fetchPortfolio = () => withLoading(loading, async () => {
    const value = readAnswer(await endpoint.get(), 'fetchFailed')
    store(value)
    return value
  })

  // A write has happened once its call succeeds: a failed reload afterwards keeps the old list instead of reporting
  // the write as failed, which would invite a second add.
  const reload = () => fetchPortfolio().catch(() => undefined)

  const updatePortfolio = (metadata: Record<string, unknown>) => withLoading(loading, async () => {
    const value = readAnswer(await endpoint.put({ metadata }), 'updateFailed')
    store(value)
    return value
  })

  const addProject = (body: Record<string, unknown>) => withLoading(loading, async () => {
    requireRecord(await endpoint.projects.post(body), 'addProjectFailed')
    await reload()
  })

  const updateProject = (id: string, body: Record<string, unknown>) => withLoading(loading, async () => {
    requireRecord(await endpoint.projects[pathSegment(id)].put(body), 'updateProjectFailed')
    await reload()
  })

  const deleteProject = (id: string) => withLoading(loading, async () => {
    requireRecord(await endpoint.projects[pathSegment(id)].delete(), 'deleteProjectFailed')
    await reload()
  })

  const sendReorder = (orderedIds: string[]) => withLoading(loading, async () =>
    readAnswer(await endpoint.projects.reorder.post({ orderedIds }), 'reorderFailed'))

  const reorderProjects = async (orderedIds: string[]) => {
    const value = await sendReorder(orderedIds)
    store(value)
    return value
  }

  const moves = createMoveQueue<Portfolio>({ send: sendReorder, apply: store, refetch: fetchPortfolio })

  /**
   * Swaps the project with its neighbour in the full list, shown at once; the reorder is sent after the moves
   * before it. Nothing happens when the project cannot move that way.
   */
  const moveProject = (id: string, direction: MoveDirection): Promise<MoveOutcome<Portfolio>> | undefined => {
    const next = movedList(projects.value, id, direction)
    if (!next) return undefined
    projects.value = next
    if (portfolio.value) portfolio.value = { ...portfolio.value, projects: next }
    return moves.enqueue(orderedProjectIds(next))
  }

  const exportPortfolio = (format?: PortfolioExportFormat, template?: string) => withLoading(loading, () => {
    const body: Record<string, string> = {}
    if (format) body.format = format
    if (template) body.template = template
    return download({ path: portfolioExportPath(), method: 'POST', body, fallbackFileName: portfolioExportFallbackName(format) })
  })

  const readMedia = async (request: Promise<unknown>, failure: string): Promise<PortfolioMedia> => {
    let answer: unknown
    try {
      answer = await request
    }
    catch (error) {
      throw new Error(mediaFailureMessage(error, message(failure)))
    }
    const media = readPortfolioMedia(answer)
    if (!media) throw new Error(message(failure))
    return media
  }

  /** Sends an image file as it is; the stack names the reason when it refuses one. */
  const uploadImage = (file: Blob) => readMedia(requestJson(portfolioMediaPath(), {
    method: 'POST', body: file, headers: { 'Content-Type': file.type || 'application/octet-stream' },
  }), 'uploadImageFailed')

  /** Asks the stack to fetch an http(s) image address and keep the picture. */
  const importImage = (url: string) => readMedia(requestJson(portfolioMediaPath(), {
    method: 'POST', body: JSON.stringify({ url }), headers: { 'Content-Type': 'application/json' },
  }), 'importImageFailed')

  return {
    portfolio, projects, loading,
    fetchPortfolio, updatePortfolio, addProject, updateProject, deleteProject, reorderProjects, moveProject,
    isMoving: moves.busy, exportPortfolio, uploadImage, importImage,
  }
}

export type PortfolioStore = ReturnType<typeof createPortfolioStore>

export function usePortfolioStore(): PortfolioStore {
  const app = useNuxtApp()
  const { getStoredApiKey } = useAccessKey()
  const context = useRuntimeContext()
  return createPortfolioStore({
    api: app.$api as ApiClient,
    portfolio: useState<Portfolio | null>(STATE_SLOTS.portfolioData, () => null),
    projects: useState<PortfolioProject[]>(STATE_SLOTS.portfolioProjects, () => []),
    loading: useState<boolean>(STATE_SLOTS.portfolioLoading, () => false),
    t: key => (app.$i18n as { t: (key: string) => string }).t(key),
    download: useFileDownload(),
    requestJson: (path, init) => requestJson(context(), getStoredApiKey, path, init),
  })
}
