// Project pictures as the stack serves them: WebP renditions at three widths, fetched with the key and shown as
// `blob:` URLs. The page's content policy admits no image from the stack's origin, and a remote address would tell
// third parties who looks at the portfolio.

export const IMAGE_WIDTHS = [320, 640, 1280] as const
export type ImageWidth = (typeof IMAGE_WIDTHS)[number]

/** The smallest rendition at least as wide as the drawn width in device pixels; the largest when none is. */
export function pickImageWidth(renderedWidth: number, devicePixelRatio: number): ImageWidth {
  const ratio = Number.isFinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1
  const needed = (Number.isFinite(renderedWidth) && renderedWidth > 0 ? renderedWidth : 0) * ratio
  return IMAGE_WIDTHS.find(width => width >= needed) ?? IMAGE_WIDTHS[IMAGE_WIDTHS.length - 1]!
}

export interface BlobCacheDeps {
  fetchBlob: (path: string) => Promise<Blob>
  createUrl: (blob: Blob) => string
  revokeUrl: (url: string) => void
}

interface Entry {
  users: number
  url: Promise<string>
}

export interface BlobUrlHandle {
  url: Promise<string>
  /** Gives the picture up; the last user's release revokes its URL. Calling it twice does nothing. */
  release: () => void
}

/**
 * Object URLs shared by everything that shows the same picture, counted by user: the last release revokes the URL,
 * so the cache holds only what is on screen. A failed fetch is forgotten, so the next user tries again.
 */
export function createBlobUrlCache(deps: BlobCacheDeps) {
  const entries = new Map<string, Entry>()

  function acquire(key: string, path: string): BlobUrlHandle {
    let entry = entries.get(key)
    if (entry) {
      entry.users += 1
    }
    else {
      const created: Entry = { users: 1, url: deps.fetchBlob(path).then(deps.createUrl) }
      entries.set(key, created)
      created.url.catch(() => {
        if (entries.get(key) === created) entries.delete(key)
      })
      entry = created
    }
    const held = entry
    let released = false
    return {
      url: held.url,
      release: () => {
        if (released) return
        released = true
        held.users -= 1
        if (held.users > 0) return
        if (entries.get(key) === held) entries.delete(key)
        held.url.then(deps.revokeUrl, () => undefined)
      },
    }
  }

  return { acquire, size: () => entries.size }
}

/** The cache key of a project picture: the project, the stored `image` value (a new image is a new picture) and the width. */
export const projectImageKey = (projectId: string, image: string, width: ImageWidth) => JSON.stringify([projectId, image, width])
