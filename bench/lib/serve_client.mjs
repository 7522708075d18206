// Serves the generated client for a benchmark's browser peer, the way the e2e harness does (files from the build,
// 200.html for any other path), on a free loopback port, with the API base in the documents pointed at the stack
// under test: the build has 127.0.0.1:3000 baked in, and a benchmark's stack runs on a port of its own.
// Usage: node serve_client.mjs <client dist> <stack port>; prints "client listening on port N".
import { createServer } from 'node:http'
import { readFile } from 'node:fs/promises'
import { extname, join, normalize, resolve, sep } from 'node:path'

const [dist, stackPort] = [resolve(process.argv[2]), process.argv[3]]
const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.json': 'application/json', '.svg': 'image/svg+xml', '.png': 'image/png', '.woff2': 'font/woff2',
}

async function fileFor(urlPath) {
  let path
  try {
    path = resolve(dist, `.${normalize(`/${decodeURIComponent(urlPath)}`)}`)
  }
  catch {
    return undefined
  }
  if (path !== dist && !path.startsWith(dist + sep)) return undefined
  for (const candidate of [path, join(path, 'index.html'), join(dist, '200.html')]) {
    try {
      return { path: candidate, body: await readFile(candidate) }
    }
    catch {}
  }
  return undefined
}

const server = createServer(async (req, res) => {
  const found = await fileFor(new URL(req.url, 'http://127.0.0.1').pathname)
  if (!found) return res.writeHead(404).end()
  const type = types[extname(found.path)] ?? 'application/octet-stream'
  let body = found.body
  if (type.startsWith('text/html')) body = body.toString('utf8').replaceAll('127.0.0.1:3000', `127.0.0.1:${stackPort}`)
  res.writeHead(200, { 'content-type': type, 'cache-control': 'no-store' })
  res.end(body)
})
server.listen(0, '127.0.0.1', () => console.log(`client listening on port ${server.address().port}`))
