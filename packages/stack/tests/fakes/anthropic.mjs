#!/usr/bin/env node
// A fake Anthropic Messages API: POST /messages (plain and streamed), GET /models. Requires a key (x-api-key, or a
// Bearer token) and anthropic-version, as the real one does, and `max_tokens` in every request.
// Options: --models a,b, --port N. Prints its base URL.
import {
  USAGE, argValue, json, piecesToEvents, replyOf, sse, startFakeServer, streamPieces,
} from './fake_common.mjs';

const models = argValue('models', 'claude-sonnet-5,claude-haiku-4-5-20251001').split(',').filter(Boolean);

function anthropicError(type, message) {
  return { type: 'error', error: { type, message } };
}

const errors = {
  unauthorized: () => [401, anthropicError('authentication_error', 'invalid x-api-key')],
  forbidden: () => [403, anthropicError('permission_error', 'Your API key does not have permission to use the specified resource.')],
  'no-such-model': (call) => [404, anthropicError('not_found_error', `model: ${call.model}`)],
  'rate-limited': () => [429, anthropicError('rate_limit_error', 'Number of request tokens has exceeded your per-minute ' +
    'rate limit.'), { 'retry-after': '1' }],
  'server-error': () => [500, anthropicError('api_error', 'Internal server error')],
  overloaded: () => [529, anthropicError('overloaded_error', 'Overloaded')],
  'context-too-long': () => [400, anthropicError('invalid_request_error', 'prompt is too long: 215433 tokens > 200000 maximum')],
  quota: () => [400, anthropicError('invalid_request_error', 'Your credit balance is too low to access the Anthropic API.')],
  'bad-request': () => [400, anthropicError('invalid_request_error', 'temperature: range: 0..1')],
};

const provider = {
  describe(req, url, body, path) {
    // The key comes as x-api-key; newer SDKs send it as a Bearer token, which the API accepts too.
    const bearer = (req.headers.authorization ?? '').startsWith('Bearer ') ? req.headers.authorization.slice(7) : null;
    const key = req.headers['x-api-key'] ?? bearer;
    let reject = null;
    if (!key) reject = (res) => json(res, 401, anthropicError('authentication_error', 'x-api-key header is required'));
    else if (!req.headers['anthropic-version']) {
      reject = (res) => json(res, 400, anthropicError('invalid_request_error', 'anthropic-version header is required'));
    }
    const keyInvalid = Boolean(key) && (key.startsWith('bad') || key.startsWith('invalid'));
    if (req.method === 'GET' && path === '/models') return { kind: 'models', key, reject, keyInvalid };
    if (req.method !== 'POST' || path !== '/messages') return null;
    if (!reject && (!body || !Array.isArray(body.messages) || !Number.isInteger(body.max_tokens))) {
      reject = (res) => json(res, 400, anthropicError('invalid_request_error', 'max_tokens: Field required'));
    }
    return { kind: 'chat', model: body?.model, stream: body?.stream === true, key, reject, keyInvalid };
  },
  models(res) {
    json(res, 200, { data: models.map((id) => ({ type: 'model', id, display_name: id, created_at: '2026-01-01T00:00:00Z' })),
      has_more: false, first_id: models[0], last_id: models[models.length - 1] });
  },
  error(res, scenario, call) {
    const [status, body, headers] = errors[scenario](call);
    json(res, status, body, headers);
  },
  answer(res, scenario, call) {
    const { text, finishReason } = replyOf(call, 'end_turn');
    const reply = {
      id: 'msg_fake', type: 'message', role: 'assistant', model: call.model,
      content: scenario === 'empty' || scenario === 'blocked' ? [] : [{ type: 'text', text }],
      stop_reason: scenario === 'blocked' ? 'refusal' : finishReason, stop_sequence: null,
    };
    if (scenario !== 'no-usage') reply.usage = { input_tokens: USAGE.input, output_tokens: USAGE.output };
    json(res, 200, reply);
  },
  streamEvents(scenario, call) {
    const withUsage = scenario !== 'no-usage';
    const start = { type: 'message_start', message: { id: 'msg_fake', type: 'message', role: 'assistant', content: [],
      model: call.model, stop_reason: null, stop_sequence: null,
      ...(withUsage ? { usage: { input_tokens: USAGE.input, output_tokens: 1 } } : {}) } };
    const events = [
      { text: sse(start, 'message_start') },
      { text: sse({ type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } }, 'content_block_start') },
      { text: sse({ type: 'ping' }, 'ping') },
    ];
    let deltas = piecesToEvents(streamPieces(scenario, call), (text) =>
      sse({ type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text } }, 'content_block_delta'));
    if (scenario === 'empty' || scenario === 'blocked') deltas = [];
    if (scenario === 'stream-error') {
      return [...events, deltas[0], { text: sse(anthropicError('overloaded_error', 'Overloaded'), 'error') }];
    }
    if (scenario === 'cut') return [...events, deltas[0], deltas[1], { cut: true }];
    if (scenario === 'malformed') return [...events, deltas[0], { text: 'event: content_block_delta\ndata: {"type": \n\n' }];
    // Pings between the deltas, as the real stream sends them now and then.
    deltas.splice(2, 0, { text: sse({ type: 'ping' }, 'ping') });
    events.push(...deltas);
    events.push({ text: sse({ type: 'content_block_stop', index: 0 }, 'content_block_stop') });
    events.push({ text: sse({ type: 'message_delta',
      delta: { stop_reason: scenario === 'blocked' ? 'refusal' : replyOf(call, 'end_turn').finishReason, stop_sequence: null },
      ...(withUsage ? { usage: { output_tokens: USAGE.output } } : {}) }, 'message_delta') });
    events.push({ text: sse({ type: 'message_stop' }, 'message_stop') });
    return events;
  },
};

startFakeServer({ name: 'fake-anthropic', basePath: '/v1', provider, port: Number(argValue('port', '0')) });
