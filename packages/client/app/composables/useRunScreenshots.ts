// A run's screenshots for the detail page: fetched from the stack with the access key and shown as `blob:` URLs, all
// revoked when the page is left.
import { onBeforeUnmount } from 'vue'
import { useAccessKey, useRuntimeContext } from '~/composables/useApi'
import { createScreenshotPreviews } from '~/utils/pages/automation/screenshotPreviews'
import { joinApiUrl } from '~/utils/transport/apiUrl'
import { rawRequest } from '~/utils/transport/rawRequest'

export function useRunScreenshots() {
  const { getStoredApiKey } = useAccessKey()
  const context = useRuntimeContext()
  const previews = createScreenshotPreviews({
    fetchBlob: async (path) => {
      const { apiBase, pageUrl } = context()
      const answer = await rawRequest<Blob>(joinApiUrl(apiBase, path, pageUrl), getStoredApiKey, {}, 'blob')
      // Only a picture becomes an image URL: an error page would otherwise open as a document.
      if (!answer.ok || !answer.body.type.startsWith('image/')) throw new Error(`Screenshot request failed with status ${answer.status}`)
      return answer.body
    },
    createUrl: blob => URL.createObjectURL(blob),
    revokeUrl: url => URL.revokeObjectURL(url),
  })
  onBeforeUnmount(previews.clear)
  return previews
}
