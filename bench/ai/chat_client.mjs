#!/usr/bin/env node
// The chat benchmark's client: opens many chat streams at once, either through the stack's /api/ws/chat or straight
// to a fake provider's SSE stream (the peer without the stack), and reports how long each piece of the reply took
// from the fake's write to its arrival here. The fake stamps every piece with `t=<CLOCK_MONOTONIC ns>;`;
// process.hrtime.bigint() reads the same clock, so the two processes' times compare directly.
//
//   node chat_client.mjs ws  --port P --streams N --tag T         through the stack
//   node chat_client.mjs sse --format F --base URL --model M --streams N   straight from the fake (F: openai,
//                                                                          anthropic or gemini)
//   node chat_client.mjs cancel --port P --streams N --after K     close each socket after K pieces; prints close times
// Options: --rss-pid PID samples that process's VmRSS every 100 ms and reports the peak.
// Prints one JSON line: {streams, pieces, p50Ms, p99Ms, maxMs, failures, peakRssKb?, closes?}.
import { randomBytes, randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import http from 'node:http';

const args = process.argv.slice(3);
const mode = process.argv[2];
const opt = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 ? args[at + 1] : fallback;
};
const streams = Number(opt('streams', '1'));
const latencies = [];
let failures = 0;

function stampsIn(text, arrived) {
  for (const match of text.matchAll(/t=(\d+);/g)) latencies.push(Number(arrived - BigInt(match[1])) / 1e6);
}

// A minimal WebSocket client (RFC 6455): text frames only, masked as a client must.
function openSocket(port, path, origin) {
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1', port, path,
      headers: {
        Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
        'Sec-WebSocket-Key': randomBytes(16).toString('base64'), Origin: origin, Host: `127.0.0.1:${port}`,
      },
    });
    req.on('upgrade', (res, socket) => resolve(socket));
    req.on('response', (res) => reject(new Error(`upgrade refused: ${res.statusCode}`)));
    req.on('error', reject);
    req.end();
  });
}

function sendText(socket, text) {
  const payload = Buffer.from(text);
  const mask = randomBytes(4);
  const head = payload.length < 126 ? Buffer.from([0x81, 0x80 | payload.length])
    : Buffer.from([0x81, 0x80 | 126, payload.length >> 8, payload.length & 0xff]);
  const body = Buffer.alloc(payload.length);
  for (let i = 0; i < payload.length; i++) body[i] = payload[i] ^ mask[i % 4];
  socket.write(Buffer.concat([head, mask, body]));
}

// Calls onText(text, arrivedNs) for each whole text frame.
function readFrames(socket, onText) {
  let buffer = Buffer.alloc(0);
  socket.on('data', (data) => {
    const arrived = process.hrtime.bigint();
    buffer = Buffer.concat([buffer, data]);
    for (;;) {
      if (buffer.length < 2) return;
      let length = buffer[1] & 0x7f;
      let offset = 2;
      if (length === 126) { if (buffer.length < 4) return; length = buffer.readUInt16BE(2); offset = 4; }
      else if (length === 127) { if (buffer.length < 10) return; length = Number(buffer.readBigUInt64BE(2)); offset = 10; }
      if (buffer.length < offset + length) return;
      const opcode = buffer[0] & 0x0f;
      const payload = buffer.subarray(offset, offset + length);
      buffer = buffer.subarray(offset + length);
      if (opcode === 0x1) onText(payload.toString('utf8'), arrived);
    }
  });
}

const origin = 'http://127.0.0.1:3001';

async function wsStream(port, tag, index, closeAfter) {
  const socket = await openSocket(port, '/api/ws/chat', origin);
  return new Promise((resolve) => {
    let pieces = 0;
    let closedAt = null;
    readFrames(socket, (text, arrived) => {
      const frame = JSON.parse(text);
      if (frame.type === 'stream_chunk') {
        stampsIn(frame.chunk, arrived);
        if (closeAfter && ++pieces === closeAfter) {
          closedAt = Date.now();
          socket.destroy();
          resolve({ tag: `${tag}-${index}`, closedAt });
        }
      } else if (frame.type === 'stream_end' || frame.type === 'error') {
        if (frame.type === 'error') failures++;
        socket.destroy();
        resolve({ tag: `${tag}-${index}`, closedAt });
      }
    });
    socket.on('close', () => resolve({ tag: `${tag}-${index}`, closedAt }));
    sendText(socket, JSON.stringify({ content: `Bench ${tag}-${index}`, sessionId: randomUUID() }));
  });
}

// The request each wire format streams with, straight to the fake (no key checks beyond a well-formed one).
function directRequest(format, base, model) {
  const body = (content) => JSON.stringify(content);
  if (format === 'anthropic') {
    return { url: `${base}/messages`, headers: { 'x-api-key': 'bench-key', 'anthropic-version': '2023-06-01' },
      body: body({ model, max_tokens: 4096, stream: true, messages: [{ role: 'user', content: 'Bench' }] }) };
  }
  if (format === 'gemini') {
    return { url: `${base}/models/${model}:streamGenerateContent?alt=sse`, headers: { 'x-goog-api-key': 'bench-key' },
      body: body({ contents: [{ role: 'user', parts: [{ text: 'Bench' }] }] }) };
  }
  return { url: `${base}/chat/completions`, headers: {},
    body: body({ model, stream: true, messages: [{ role: 'user', content: 'Bench' }] }) };
}

// Reads the fake's SSE directly. Stamps are read from each whole event, whatever the format wraps them in.
function sseStream(format, base, model) {
  return new Promise((resolve) => {
    const { url, headers, body } = directRequest(format, base, model);
    const target = new URL(url);
    const req = http.request({ host: target.hostname, port: target.port, path: target.pathname + target.search,
      method: 'POST', headers: { 'Content-Type': 'application/json', ...headers } }, (res) => {
      let pending = '';
      res.on('data', (data) => {
        const arrived = process.hrtime.bigint();
        pending += data.toString('utf8').replaceAll('\r\n', '\n');
        let end;
        while ((end = pending.indexOf('\n\n')) >= 0) {
          stampsIn(pending.slice(0, end), arrived);
          pending = pending.slice(end + 2);
        }
      });
      res.on('end', resolve);
      res.on('error', () => { failures++; resolve(); });
    });
    req.on('error', () => { failures++; resolve(); });
    req.end(body);
  });
}

let peakRss = 0;
const rssPid = opt('rss-pid');
const sampler = rssPid && setInterval(() => {
  const match = readFileSync(`/proc/${rssPid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/);
  if (match) peakRss = Math.max(peakRss, Number(match[1]));
}, 100);

const percentile = (sorted, p) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] : 0);

let closes;
const all = [];
for (let i = 0; i < streams; i++) {
  if (mode === 'ws') all.push(wsStream(Number(opt('port')), opt('tag', 'ws'), i, 0));
  else if (mode === 'sse') all.push(sseStream(opt('format', 'openai'), opt('base'), opt('model', 'timestamped-500-20')));
  else if (mode === 'cancel') all.push(wsStream(Number(opt('port')), opt('tag', 'cancel'), i, Number(opt('after', '5'))));
  else throw new Error(`unknown mode ${mode}`);
}
const results = await Promise.all(all);
if (mode === 'cancel') closes = results;
if (sampler) clearInterval(sampler);
const sorted = latencies.sort((a, b) => a - b);
const round = (ms) => Math.round(ms * 1000) / 1000;
console.log(JSON.stringify({
  mode, streams, pieces: sorted.length, failures,
  p50Ms: round(percentile(sorted, 0.5)), p99Ms: round(percentile(sorted, 0.99)), maxMs: round(sorted.at(-1) ?? 0),
  ...(rssPid ? { peakRssKb: peakRss } : {}),
  ...(closes ? { closes } : {}),
}));
