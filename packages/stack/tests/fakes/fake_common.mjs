// Plumbing shared by the fake AI providers: a loopback HTTP server on a free port, the scenario each request plays,
// the record of what was received (headers, body, when the connection closed) and the control paths.
//
// A wire format module supplies `describe(req, url, body)` → {kind, model, stream, key, ...} and the writers of its
// own answers, errors and stream events; everything else (timing, awkward splits, holds, cuts) lives here.
import http from 'node:http';

const MAX_RECORDS = 1000;
const MAX_BODY_BYTES = 8 * 1024 * 1024;

// The reply every answering scenario gives, in the pieces a stream sends. Multi-byte characters on purpose.
export const REPLY_PIECES = ['Hello ', 'from the ', 'fake — ', 'café ✨ ', '日本語.'];
export const REPLY_TEXT = REPLY_PIECES.join('');
export const USAGE = { input: 21, output: 7 };

export const SCENARIOS = [
  'answer', 'no-usage', 'awkward', 'slow', 'hold', 'timestamped', 'unauthorized', 'forbidden', 'no-such-model',
  'rate-limited', 'rate-limited-once', 'server-error', 'server-error-once', 'overloaded', 'silent', 'cut',
  'malformed', 'stream-error', 'context-too-long', 'quota', 'empty', 'blocked', 'bad-request',
];

// `timestamped-500-20` → 500 chunks, one every 20 ms.
export function scenarioOf(model, forced) {
  if (forced) return forced;
  const name = String(model ?? '');
  if (name.startsWith('timestamped')) return 'timestamped';
  return SCENARIOS.includes(name) ? name : 'answer';
}

export function timestampedShape(model) {
  const [, count, interval] = String(model ?? '').match(/^timestamped-(\d+)-(\d+)$/) ?? [];
  return { count: count ? Math.min(Number(count), 100000) : 500, intervalMs: interval ? Number(interval) : 20 };
}

// CLOCK_MONOTONIC in nanoseconds, the clock a bench client on this machine shares.
export const monotonicNs = () => process.hrtime.bigint().toString();

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function startFakeServer({ name, basePath, provider, port = 0 }) {
  const records = [];
  const onceCounters = new Map();
  let forcedScenario = null;
  let replyText = null;  // the text answers carry instead of REPLY_TEXT (set through the control path)
  let releaseWaiters = [];
  let released = false;

  function record(req, url, body) {
    const entry = {
      id: records.length ? records[records.length - 1].id + 1 : 1,
      method: req.method,
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      headers: req.headers,
      body: parseJson(body) ?? body,
      receivedAt: Date.now(),
      closedAt: null,    // when the connection closed (ms since the epoch)
      completed: false,  // the whole answer was written
    };
    records.push(entry);
    if (records.length > MAX_RECORDS) records.shift();
    return entry;
  }

  function waitForRelease() {
    if (released) return Promise.resolve();
    return new Promise((resolve) => releaseWaiters.push(resolve));
  }

  async function control(req, res, url, body) {
    const send = (value) => json(res, 200, value);
    switch (`${req.method} ${url.pathname}`) {
      case 'GET /_control/requests': return send(records);
      case 'POST /_control/scenario':
        forcedScenario = parseJson(body)?.scenario ?? null;
        return send({ scenario: forcedScenario });
      case 'POST /_control/reply': {
        const text = parseJson(body)?.text;
        replyText = typeof text === 'string' ? text : null;
        return send({ text: replyText });
      }
      case 'POST /_control/release':
        released = true;
        releaseWaiters.forEach((resolve) => resolve());
        releaseWaiters = [];
        return send({ released: true });
      case 'POST /_control/reset':
        records.length = 0;
        onceCounters.clear();
        forcedScenario = null;
        replyText = null;
        released = false;
        return send({ reset: true });
      default: return json(res, 404, { error: 'unknown control path' });
    }
  }

  // Scenarios ending in `-once` fail the first request of their kind, then answer.
  function firstTime(key) {
    const seen = onceCounters.get(key) ?? 0;
    onceCounters.set(key, seen + 1);
    return seen === 0;
  }

  async function play(req, res, call) {
    let scenario = scenarioOf(call.model, forcedScenario);
    call.reply = replyText ?? REPLY_TEXT;
    if (scenario === 'rate-limited-once') scenario = firstTime(scenario) ? 'rate-limited' : 'answer';
    if (scenario === 'server-error-once') scenario = firstTime(scenario) ? 'server-error' : 'answer';
    if (call.keyInvalid) scenario = 'unauthorized';
    if (call.kind === 'models') return scenarioIsError(scenario) ? provider.error(res, scenario, call) : provider.models(res, call);

    switch (scenario) {
      case 'silent': return; // accepts, reads, never answers; the connection stays open
      case 'malformed':
        if (!call.stream) return raw(res, 200, 'application/json', '{"choices": [ {"message": ');
        break;
      case 'cut':
        if (!call.stream) {
          res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': '400' });
          res.write('{"choices": [{"message": {"content": "Hel');
          return setTimeout(() => res.socket?.destroy(), 50);
        }
        break;
      default:
        if (scenarioIsError(scenario)) return provider.error(res, scenario, call);
    }
    if (!call.stream) {
      if (scenario === 'hold') await waitForRelease();
      if (scenario === 'slow') await sleep(300);
      return provider.answer(res, scenario, call);
    }
    return streamEvents(res, scenario, call);
  }

  async function streamEvents(res, scenario, call) {
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache', Connection: 'keep-alive' });
    res.socket?.setNoDelay(true);
    const events = provider.streamEvents(scenario, call);
    const awkward = scenario === 'awkward';
    const gone = () => res.destroyed || res.writableEnded;
    for (let i = 0; i < events.length; i++) {
      const event = events[i];
      if (gone()) return;
      if (event.hold) {
        await waitForRelease();
        continue;
      }
      if (event.cut) {
        await sleep(30);
        res.socket?.destroy();
        return;
      }
      if (event.delayMs) await sleep(event.delayMs);
      const text = typeof event.text === 'function' ? event.text() : event.text;
      if (awkward) {
        // One byte per write, CRLF line ends and keep-alive comments: chunk boundaries fall inside field names,
        // between CR and LF, inside multi-byte characters and inside the JSON.
        const bytes = Buffer.from(`: keep-alive\r\n\r\n${text.replace(/\n/g, '\r\n')}`);
        for (const byte of bytes) {
          if (gone()) return;
          res.write(Buffer.from([byte]));
          await new Promise((resolve) => setImmediate(resolve));
        }
      } else {
        res.write(text);
      }
    }
    if (!gone()) res.end();
  }

  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size <= MAX_BODY_BYTES) chunks.push(chunk);
    });
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      if (url.pathname.startsWith('/_control/')) return control(req, res, url, body);
      const entry = record(req, url, body);
      res.on('finish', () => { entry.completed = true; });
      // When the connection (not just this answer) closed: a cancelled call shows here.
      req.socket.once('close', () => { entry.closedAt = Date.now(); });
      if (!url.pathname.startsWith(basePath + '/')) return json(res, 404, { error: 'not found' });
      const call = provider.describe(req, url, parseJson(body), url.pathname.slice(basePath.length));
      if (!call) return json(res, 404, { error: 'not found' });
      if (call.reject) return call.reject(res);
      play(req, res, call).catch((error) => {
        process.stderr.write(`${name}: ${error.stack}\n`);
        res.destroy();
      });
    });
  });
  server.keepAliveTimeout = 60_000;
  server.listen(port, '127.0.0.1', () => {
    const url = `http://127.0.0.1:${server.address().port}${basePath}`;
    process.stdout.write(`${url}\n`);
  });
  process.on('SIGTERM', () => process.exit(0));
  process.on('SIGINT', () => process.exit(0));
  return server;
}

export function scenarioIsError(scenario) {
  return ['unauthorized', 'forbidden', 'no-such-model', 'rate-limited', 'server-error', 'overloaded',
    'context-too-long', 'quota', 'bad-request'].includes(scenario);
}

export function parseJson(text) {
  if (typeof text !== 'string' || !text) return undefined;
  try { return JSON.parse(text); } catch { return undefined; }
}

export function json(res, status, value, headers = {}) {
  raw(res, status, 'application/json', JSON.stringify(value), headers);
}

export function raw(res, status, type, text, headers = {}) {
  res.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(text), ...headers });
  res.end(text);
}

// `data: …` (with an optional `event:` line) and the blank line that ends the event.
export function sse(data, event) {
  const payload = typeof data === 'string' ? data : JSON.stringify(data);
  return `${event ? `event: ${event}\n` : ''}data: ${payload}\n\n`;
}

// The pieces of the reply as a scenario streams them: `slow` spaced out, `hold` stopping before the last piece until
// released, `timestamped` many pieces carrying the time they were written.
export function streamPieces(scenario, call) {
  if (scenario === 'timestamped') {
    const { count, intervalMs } = timestampedShape(call.model);
    return Array.from({ length: count }, (_, i) => ({ text: () => `t=${monotonicNs()};`, delayMs: i ? intervalMs : 0 }));
  }
  const pieces = REPLY_PIECES.map((text) => ({ text, delayMs: scenario === 'slow' ? 150 : 0 }));
  if (scenario === 'hold') pieces.splice(pieces.length - 1, 0, { hold: true });
  return pieces;
}

// Turns pieces (text or a function giving it) into events through `toEvent(text) → sse text`, keeping the timing.
export function piecesToEvents(pieces, toEvent) {
  return pieces.map((piece) => piece.hold ? piece : {
    delayMs: piece.delayMs,
    text: typeof piece.text === 'function' ? () => toEvent(piece.text()) : toEvent(piece.text),
  });
}

export function argValue(name, fallback) {
  const index = process.argv.indexOf(`--${name}`);
  return index >= 0 && process.argv[index + 1] ? process.argv[index + 1] : fallback;
}
