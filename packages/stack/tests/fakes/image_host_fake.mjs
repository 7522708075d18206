// A web server holding pictures for the portfolio's image imports, on a free port of 127.0.0.1. Prints its base URL
// as the first line of standard output; stops on SIGTERM. No dependencies.
//
//   GET /files/<name>             a file of the folder given with --dir (content type from the extension)
//   GET /redirect/<n>/<name>      n redirects (302, relative), then /files/<name>
//   GET /to-file                  302 to file:///etc/passwd
//   GET /page.html                an HTML page with 200
//   GET /stall                    accepts and never answers
//   anything else                 404
import { createServer } from 'node:http';
import { readFileSync, existsSync } from 'node:fs';
import { join, basename } from 'node:path';

const dirArg = process.argv.indexOf('--dir');
const dir = dirArg > 0 ? process.argv[dirArg + 1] : process.cwd();
const types = { png: 'image/png', jpg: 'image/jpeg', webp: 'image/webp', html: 'text/html' };
const held = new Set();

const server = createServer((request, response) => {
  const url = new URL(request.url, 'http://127.0.0.1');
  const parts = url.pathname.split('/').filter(Boolean);
  if (parts[0] === 'files' && parts.length === 2) {
    const file = join(dir, basename(parts[1]));
    if (!existsSync(file)) return response.writeHead(404).end('not found');
    const type = types[file.split('.').pop()] ?? 'application/octet-stream';
    return response.writeHead(200, { 'Content-Type': type }).end(readFileSync(file));
  }
  if (parts[0] === 'redirect' && parts.length === 3) {
    const left = Number(parts[1]);
    const next = left > 0 ? `/redirect/${left - 1}/${parts[2]}` : `/files/${parts[2]}`;
    return response.writeHead(302, { Location: next }).end();
  }
  if (url.pathname === '/to-file') return response.writeHead(302, { Location: 'file:///etc/passwd' }).end();
  if (url.pathname === '/page.html') {
    return response.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><title>Not a picture</title>');
  }
  if (url.pathname === '/stall') {
    held.add(response);
    return undefined;
  }
  return response.writeHead(404).end('not found');
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`http://127.0.0.1:${server.address().port}\n`);
});
process.on('SIGTERM', () => {
  for (const response of held) response.destroy();
  server.close(() => process.exit(0));
  setTimeout(() => process.exit(0), 200).unref();
});
