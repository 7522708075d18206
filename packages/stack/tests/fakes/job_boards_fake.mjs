// A fake of the two public job-board APIs the stack reads, on a free port of 127.0.0.1, fed with the recorded
// fixtures in tests/fixtures/job-boards/. Prints its base URL (use it as both greenhouseApiBaseUrl and
// leverApiBaseUrl) as the first line of standard output; stops on SIGTERM. No dependencies.
//
//   GET /v1/boards/{token}/jobs?content=true   Greenhouse: {jobs, meta: {total}}, HTML-escaped content, no paging
//   GET /v0/postings/{company}?mode=json&skip=&limit=   Lever: a list, paged by skip and limit
//
// Boards by token: a fixture file's name serves it; `empty` an empty board; `broken` a 500 with an HTML body;
// `hang` accepts and never answers; `malformed` 200 with broken JSON; `limited` a 429; `many-<n>` n generated
// postings. Anything else is the API's 404. Control: GET /_control/requests, POST /_control/board
// {api: "greenhouse"|"lever", token, body} (serve this answer from now on; null restores), POST /_control/reset.
import { createServer } from 'node:http';
import { readFileSync, existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const fixtures = join(dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'job-boards');
const portArg = process.argv.indexOf('--port');
const port = portArg > 0 ? Number(process.argv[portArg + 1]) : 0;

let requests = [];
let overrides = new Map();
const held = new Set();

function fixture(api, token) {
  const key = `${api}/${token}`;
  if (overrides.has(key)) return overrides.get(key);
  const file = join(fixtures, api, `${token}.json`);
  if (/^[a-z0-9-]+$/.test(token) && existsSync(file)) return JSON.parse(readFileSync(file, 'utf8'));
  return undefined;
}

function generated(api, count) {
  const day = 86_400_000;
  return Array.from({ length: count }, (_, i) =>
    api === 'greenhouse'
      ? {
          id: 9_000_000 + i,
          title: `Gameplay Programmer ${i + 1}`,
          updated_at: new Date(Date.UTC(2026, 0, 1) + i * day).toISOString(),
          first_published: new Date(Date.UTC(2026, 0, 1) + i * day).toISOString(),
          location: { name: 'Remote' },
          absolute_url: `https://boards.example.test/many/jobs/${i}`,
          content: `&lt;p&gt;Posting number ${i + 1} for our shooter.&lt;/p&gt;`,
          departments: [],
          offices: [],
        }
      : {
          id: `many-${i}`,
          text: `Tools Programmer ${i + 1}`,
          categories: { location: 'Montreal', commitment: 'Full-time' },
          description: `<p>Posting number ${i + 1} for our racing game.</p>`,
          lists: [],
          hostedUrl: `https://jobs.example.test/many/${i}`,
          applyUrl: `https://jobs.example.test/many/${i}/apply`,
          createdAt: Date.UTC(2026, 0, 1) + i * day,
        },
  );
}

function send(res, status, body, type = 'application/json') {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, { 'content-type': type, 'content-length': Buffer.byteLength(text) });
  res.end(text);
}

// The special boards; nothing when the token is an ordinary one.
function special(res, api, token) {
  switch (token) {
    case 'empty':
      send(res, 200, api === 'greenhouse' ? { jobs: [], meta: { total: 0 } } : []);
      return true;
    case 'broken':
      send(res, 500, '<html><body><h1>Internal Server Error</h1></body></html>', 'text/html');
      return true;
    case 'hang':
      held.add(res);
      return true;
    case 'malformed':
      send(res, 200, '{"jobs": [{"id": 1, "title": "Cut');
      return true;
    case 'limited':
      send(res, 429, { error: 'Too many requests' });
      return true;
    default:
      return false;
  }
}

function board(api, token) {
  const many = /^many-(\d{1,5})$/.exec(token);
  if (many) {
    const jobs = generated(api, Number(many[1]));
    return api === 'greenhouse' ? { jobs, meta: { total: jobs.length } } : jobs;
  }
  return fixture(api, token);
}

const server = createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  let body = '';
  req.on('data', (chunk) => (body += chunk));
  req.on('end', () => {
    if (url.pathname.startsWith('/_control/')) return control(req, res, url, body);
    requests.push({ method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams), headers: req.headers });
    if (requests.length > 1000) requests = requests.slice(-1000);

    const greenhouse = /^\/v1\/boards\/([^/]+)\/jobs$/.exec(url.pathname);
    const lever = /^\/v0\/postings\/([^/]+)$/.exec(url.pathname);
    if (greenhouse) {
      const token = decodeURIComponent(greenhouse[1]);
      if (special(res, 'greenhouse', token)) return;
      const answer = board('greenhouse', token);
      return answer === undefined ? send(res, 404, { status: 404, error: 'Job not found' }) : send(res, 200, answer);
    }
    if (lever) {
      const token = decodeURIComponent(lever[1]);
      if (special(res, 'lever', token)) return;
      const answer = board('lever', token);
      if (answer === undefined) return send(res, 404, { ok: false, error: 'Document not found' });
      const skip = Number(url.searchParams.get('skip') ?? 0);
      const limit = Number(url.searchParams.get('limit') ?? answer.length);
      return send(res, 200, Array.isArray(answer) ? answer.slice(skip, skip + limit) : answer);
    }
    send(res, 404, { error: 'Not found' });
  });
});

function control(req, res, url, body) {
  if (url.pathname === '/_control/requests') return send(res, 200, requests);
  if (url.pathname === '/_control/reset') {
    requests = [];
    overrides = new Map();
    return send(res, 200, { ok: true });
  }
  if (url.pathname === '/_control/board' && req.method === 'POST') {
    const { api, token, body: answer } = JSON.parse(body || '{}');
    if (answer === null || answer === undefined) overrides.delete(`${api}/${token}`);
    else overrides.set(`${api}/${token}`, answer);
    return send(res, 200, { ok: true });
  }
  send(res, 404, { error: 'Unknown control path' });
}

server.listen(port, '127.0.0.1', () => {
  process.stdout.write(`http://127.0.0.1:${server.address().port}\n`);
});
process.on('SIGTERM', () => {
  for (const res of held) res.destroy();
  server.close(() => process.exit(0));
  setTimeout(() => process.exit(0), 500).unref();
});
