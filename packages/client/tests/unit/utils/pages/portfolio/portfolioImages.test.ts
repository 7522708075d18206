import { describe, expect, it } from 'vitest'
import { createBlobUrlCache, pickImageWidth } from '~/utils/pages/portfolio/portfolioImages'
import { portfolioMediaImagePath, portfolioProjectImagePath } from '~/utils/transport/apiPaths'

describe('rendition width', () => {
  it.each([
    [300, 1, 320], [320, 1, 320], [321, 1, 640], [320, 2, 640], [400, 1.5, 640], [641, 1, 1280], [700, 2, 1280],
    [2000, 1, 1280], [0, 1, 320], [Number.NaN, 2, 320], [300, 0, 320],
  ])('%s CSS px at ratio %s takes %s', (width, ratio, expected) => {
    expect(pickImageWidth(width, ratio)).toBe(expected)
  })
})

describe('picture paths', () => {
  it('encodes the project id and only fetches media paths the stack hands out', () => {
    expect(portfolioProjectImagePath('a/../b', 640)).toBe('/api/portfolio/projects/a%2F..%2Fb/image?w=640')
    expect(portfolioMediaImagePath(' /api/portfolio/media/3f2a-9c ', 320)).toBe('/api/portfolio/media/3f2a-9c?w=320')
    for (const other of ['https://example.org/a.png', '/api/portfolio/media/../../tullyforge.db', '/api/portfolio/media/a?w=1', '/api/settings']) {
      expect(portfolioMediaImagePath(other, 320)).toBeUndefined()
    }
  })
})

describe('blob URL cache', () => {
  function setup(fail = new Set<string>()) {
    const fetched: string[] = []
    const revoked: string[] = []
    let next = 0
    const cache = createBlobUrlCache({
      fetchBlob: async (path) => {
        fetched.push(path)
        if (fail.has(path)) throw new Error('404')
        return new Blob([path])
      },
      createUrl: () => `blob:${++next}`,
      revokeUrl: url => revoked.push(url),
    })
    return { cache, fetched, revoked }
  }

  it('fetches a picture once for all its users and revokes it after the last one', async () => {
    const { cache, fetched, revoked } = setup()
    const first = cache.acquire('k', '/p')
    const second = cache.acquire('k', '/p')
    expect(await first.url).toBe('blob:1')
    expect(await second.url).toBe('blob:1')
    first.release()
    first.release()
    expect(revoked).toEqual([])
    second.release()
    await Promise.resolve()
    expect(revoked).toEqual(['blob:1'])
    expect(fetched).toEqual(['/p'])
    expect(cache.size()).toBe(0)
  })

  it('revokes a URL given up before its fetch ended', async () => {
    const { cache, revoked } = setup()
    const handle = cache.acquire('k', '/p')
    handle.release()
    await handle.url
    await Promise.resolve()
    expect(revoked).toEqual(['blob:1'])
  })

  it('forgets a failed fetch, and a late release of it leaves the next picture alone', async () => {
    const fail = new Set(['/p'])
    const { cache, fetched, revoked } = setup(fail)
    const failed = cache.acquire('k', '/p')
    await expect(failed.url).rejects.toThrow('404')
    fail.clear()
    const retried = cache.acquire('k', '/p')
    expect(await retried.url).toBe('blob:1')
    failed.release()
    await Promise.resolve()
    expect(revoked).toEqual([])
    expect(fetched).toEqual(['/p', '/p'])
  })
})
