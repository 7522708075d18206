// What the studio detail page loads and decides.
import type { Studio } from '../../records/studios/studioRecord'

export function studioIdFromParam(param: unknown): string {
  if (typeof param === 'string') return param
  if (Array.isArray(param) && typeof param[0] === 'string') return param[0]
  return ''
}

type Translate = (key: string) => string

export interface StudioDetailDeps {
  getStudio: (id: string) => Promise<Studio>
  currentStudio: () => Studio | null
  t: Translate
}

/**
 * Loads the studio; the answer is the page error ('' when the studio is there). No request for an empty id. A
 * failure's own message is kept: the store's failures are catalogue texts.
 */
export async function loadStudioDetail(id: string, { getStudio, currentStudio, t }: StudioDetailDeps): Promise<string> {
  if (id === '') return t('studioDetail.errors.invalidId')
  try {
    await getStudio(id)
  }
  catch (failure) {
    return failure instanceof Error && failure.message.trim() !== '' ? failure.message : t('studioDetail.errors.loadFailed')
  }
  return currentStudio() ? '' : t('studioDetail.errors.notFound')
}

export type StudioDetailState = 'loading' | 'error' | 'studio' | 'unavailable'

export function studioDetailState(pending: boolean, loading: boolean, pageError: string, studio: Studio | null | undefined): StudioDetailState {
  if (pending || loading) return 'loading'
  if (pageError !== '') return 'error'
  return studio ? 'studio' : 'unavailable'
}

/**
 * The website as a link target, only when it is an absolute http: or https: address: a scraped `javascript:` or
 * `data:` value must never become a link.
 */
export function safeWebsiteHref(website: string | undefined): string | undefined {
  if (website === undefined) return undefined
  try {
    const url = new URL(website.trim())
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : undefined
  }
  catch {
    return undefined
  }
}
