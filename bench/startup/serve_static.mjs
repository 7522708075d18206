// Serves the client's static build for the browser side of the start-up benchmark, the way the host's asset store
// does: unknown paths get index.html. Usage: node serve_static.mjs <dir> <port>
import { createServer } from 'node:http'
import { readFile } from 'node:fs/promises'
import { extname, join, normalize } from 'node:path'

const [root, port] = [process.argv[2], Number(process.argv[3] ?? 3001)]
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' }

createServer(async (req, res) => {
  const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '')
  for (const candidate of [path, `${path}.html`, join(path, 'index.html'), '/index.html']) {
    try {
      const body = await readFile(join(root, candidate))
      res.writeHead(200, { 'content-type': types[extname(candidate)] ?? 'application/octet-stream' })
      return res.end(body)
    } catch {}
  }
  res.writeHead(404).end()
}).listen(port, '127.0.0.1')
