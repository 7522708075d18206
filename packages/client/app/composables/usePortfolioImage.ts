// A portfolio picture for an <img>: the stack's WebP rendition that fits the drawn width, fetched with the key and
// handed over as a `blob:` URL from the shared, use-counted cache. The URL is given up when the picture changes or
// the component unmounts.
import type { MaybeRefOrGetter, Ref } from 'vue'
import { onBeforeUnmount, onMounted, ref, toValue, watch } from 'vue'
import { useAccessKey, useRuntimeContext } from '~/composables/useApi'
import { createBlobUrlCache, pickImageWidth, type BlobUrlHandle, type ImageWidth } from '~/utils/pages/portfolio/portfolioImages'
import { portfolioMediaImagePath, portfolioProjectImagePath } from '~/utils/transport/apiPaths'
import { joinApiUrl } from '~/utils/transport/apiUrl'
import { rawRequest } from '~/utils/transport/rawRequest'

/** A stored project's picture, or an upload the project dialog has not saved yet. */
export type PortfolioImageSource =
  | { kind: 'project', projectId: string, image: string }
  | { kind: 'media', url: string }

export type PortfolioImageStatus = 'idle' | 'pending' | 'success' | 'error'

let sharedCache: ReturnType<typeof createBlobUrlCache> | undefined

function imageCache(fetchBlob: (path: string) => Promise<Blob>) {
  sharedCache ??= createBlobUrlCache({
    fetchBlob,
    createUrl: blob => URL.createObjectURL(blob),
    revokeUrl: url => URL.revokeObjectURL(url),
  })
  return sharedCache
}

function sourcePath(source: PortfolioImageSource, width: ImageWidth): { key: string, path: string } | undefined {
  if (source.kind === 'project') {
    if (source.projectId.trim() === '' || source.image.trim() === '') return undefined
    return { key: JSON.stringify(['project', source.projectId, source.image, width]), path: portfolioProjectImagePath(source.projectId, width) }
  }
  const path = portfolioMediaImagePath(source.url, width)
  return path ? { key: JSON.stringify(['media', source.url, width]), path } : undefined
}

/**
 * `element` is what the picture fills: its width (measured at mount and on resize, times the device pixel ratio)
 * picks the rendition; `fallbackWidth` (CSS pixels) stands in until it has a width.
 */
export function usePortfolioImage(
  source: MaybeRefOrGetter<PortfolioImageSource | undefined>,
  element: Ref<HTMLElement | null>,
  fallbackWidth = 320,
) {
  const { getStoredApiKey } = useAccessKey()
  const context = useRuntimeContext()
  const cache = imageCache(async (path) => {
    const { apiBase, pageUrl } = context()
    const answer = await rawRequest<Blob>(joinApiUrl(apiBase, path, pageUrl), getStoredApiKey, {}, 'blob')
    if (!answer.ok) throw new Error(`Request failed with status ${answer.status}`)
    return answer.body
  })

  const src = ref<string>()
  const status = ref<PortfolioImageStatus>('idle')
  const width = ref<ImageWidth>(pickImageWidth(fallbackWidth, typeof window !== 'undefined' ? window.devicePixelRatio : 1))
  let shown: BlobUrlHandle | undefined
  let loading: BlobUrlHandle | undefined

  const measure = () => {
    const drawn = element.value?.clientWidth ?? 0
    if (drawn <= 0) return
    const wanted = pickImageWidth(drawn, window.devicePixelRatio)
    // A smaller box keeps the sharper picture it already has.
    if (wanted > width.value) width.value = wanted
  }

  const load = () => {
    const current = toValue(source)
    const target = current ? sourcePath(current, width.value) : undefined
    loading?.release()
    loading = undefined
    if (!target) {
      shown?.release()
      shown = undefined
      src.value = undefined
      status.value = 'idle'
      return
    }
    const handle = cache.acquire(target.key, target.path)
    loading = handle
    if (!shown) status.value = 'pending'
    handle.url.then((url) => {
      if (loading !== handle) return
      loading = undefined
      shown?.release()
      shown = handle
      src.value = url
      status.value = 'success'
    }, () => {
      if (loading !== handle) return
      loading = undefined
      handle.release()
      status.value = 'error'
    })
  }

  let observer: ResizeObserver | undefined
  onMounted(() => {
    measure()
    if (typeof ResizeObserver !== 'undefined' && element.value) {
      observer = new ResizeObserver(measure)
      observer.observe(element.value)
    }
    load()
    watch([() => JSON.stringify(toValue(source) ?? null), width], load)
  })
  onBeforeUnmount(() => {
    observer?.disconnect()
    loading?.release()
    shown?.release()
    loading = undefined
    shown = undefined
  })

  return { src, status, width }
}
