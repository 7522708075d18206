// The run's screenshots as `blob:` URLs: the window's content policy admits `blob:` images but not the stack's own
// address, and an image request could not carry the access key anyway. Each picture is fetched once per run; every
// URL is revoked when the run changes or the page is left.
import { shallowRef } from 'vue'
import { automationScreenshotPath } from '../../transport/apiPaths'

export interface ScreenshotPreviewDeps {
  /** The picture at an API path, fetched with the key; fails for anything but a picture. */
  fetchBlob: (path: string) => Promise<Blob>
  createUrl: (blob: Blob) => string
  revokeUrl: (url: string) => void
}

/** A run lists at most this many pictures for preview; the rest read as not loadable. */
export const MAX_SCREENSHOT_PREVIEWS = 50

export type PreviewState = { status: 'pending' } | { status: 'ready', url: string } | { status: 'failed' }

export function createScreenshotPreviews(deps: ScreenshotPreviewDeps) {
  const previews = shallowRef<ReadonlyMap<number, PreviewState>>(new Map())
  let runId = ''
  let generation = 0

  const set = (index: number, state: PreviewState) => {
    previews.value = new Map(previews.value).set(index, state)
  }

  function clear() {
    generation++
    for (const state of previews.value.values()) if (state.status === 'ready') deps.revokeUrl(state.url)
    previews.value = new Map()
    runId = ''
  }

  async function fetchOne(index: number, current: number) {
    try {
      const blob = await deps.fetchBlob(automationScreenshotPath(runId, String(index)))
      if (current !== generation) return
      set(index, { status: 'ready', url: deps.createUrl(blob) })
    }
    catch {
      if (current === generation) set(index, { status: 'failed' })
    }
  }

  /** Loads the pictures of the run (by their index) that are not loaded yet; another run starts afresh. */
  function show(id: string, count: number) {
    if (id !== runId) {
      clear()
      runId = id
    }
    if (runId === '') return
    const current = generation
    for (let index = 0; index < count; index++) {
      if (previews.value.has(index)) continue
      if (index >= MAX_SCREENSHOT_PREVIEWS) {
        set(index, { status: 'failed' })
        continue
      }
      set(index, { status: 'pending' })
      void fetchOne(index, current)
    }
  }

  /** An image that would not draw although it loaded. */
  const markFailed = (index: number) => {
    const state = previews.value.get(index)
    if (state?.status === 'ready') deps.revokeUrl(state.url)
    set(index, { status: 'failed' })
  }

  return { previews, show, clear, markFailed }
}
