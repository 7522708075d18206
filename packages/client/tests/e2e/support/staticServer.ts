// Serves the generated client like a static host: files from the build, and the SPA document for any other path.
import { createReadStream, existsSync, statSync } from 'node:fs'
import { createServer, type Server } from 'node:http'
import { extname, join, normalize, resolve, sep } from 'node:path'

const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
}

const isFile = (path: string) => existsSync(path) && statSync(path).isFile()

/** The file for a request path, kept inside the root; directories resolve to their index.html. */
export function resolveStaticFile(root: string, urlPath: string): string | undefined {
  let decoded: string
  try {
    decoded = decodeURIComponent(urlPath.split(/[?#]/, 1)[0] ?? '/')
  }
  catch {
    return undefined
  }
  const candidate = resolve(root, `.${normalize(`/${decoded}`)}`)
  if (candidate !== root && !candidate.startsWith(root + sep)) return undefined
  if (isFile(candidate)) return candidate
  const index = join(candidate, 'index.html')
  return isFile(index) ? index : undefined
}

export function spaFallback(root: string): string {
  for (const name of ['200.html', 'index.html']) {
    const path = join(root, name)
    if (isFile(path)) return path
  }
  throw new Error(`No 200.html or index.html in ${root}; run "npm run generate -w packages/client" first`)
}

export async function startStaticServer(root: string, port: number, host = '127.0.0.1'): Promise<Server> {
  const absoluteRoot = resolve(root)
  const fallback = spaFallback(absoluteRoot)
  const server = createServer((request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405).end()
      return
    }
    const file = resolveStaticFile(absoluteRoot, request.url ?? '/') ?? fallback
    response.writeHead(200, {
      'content-type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream',
      'cache-control': 'no-store',
    })
    if (request.method === 'HEAD') response.end()
    else createReadStream(file).pipe(response)
  })
  await new Promise<void>((done, fail) => {
    server.once('error', fail)
    server.listen(port, host, () => done())
  })
  return server
}
