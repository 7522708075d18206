#!/usr/bin/env node
// A fake Gemini API: POST /models/{model}:generateContent and :streamGenerateContent?alt=sse, GET /models. The key
// is read from the x-goog-api-key header; a key sent in the URL is answered too, but the record shows it (tests check
// that none ever is). Options: --models a,b, --port N. Prints its base URL.
import {
  USAGE, argValue, json, piecesToEvents, replyOf, sse, startFakeServer, streamPieces,
} from './fake_common.mjs';

const models = argValue('models', 'gemini-2.5-flash,gemini-2.5-pro').split(',').filter(Boolean);

function googleError(code, status, message, details) {
  return { error: { code, message, status, ...(details ? { details } : {}) } };
}

const errors = {
  unauthorized: () => [400, googleError(400, 'INVALID_ARGUMENT', 'API key not valid. Please pass a valid API key.', [
    { '@type': 'type.googleapis.com/google.rpc.ErrorInfo', reason: 'API_KEY_INVALID', domain: 'googleapis.com' }])],
  forbidden: () => [403, googleError(403, 'PERMISSION_DENIED', 'Method doesn\'t allow unregistered callers.')],
  'no-such-model': (call) => [404, googleError(404, 'NOT_FOUND', `models/${call.model} is not found for API version ` +
    'v1beta, or is not supported for generateContent.')],
  'rate-limited': () => [429, googleError(429, 'RESOURCE_EXHAUSTED', 'Resource has been exhausted (e.g. check quota).'),
    { 'Retry-After': '1' }],
  'server-error': () => [500, googleError(500, 'INTERNAL', 'An internal error has occurred.')],
  overloaded: () => [503, googleError(503, 'UNAVAILABLE', 'The model is overloaded. Please try again later.')],
  'context-too-long': () => [400, googleError(400, 'INVALID_ARGUMENT', 'The input token count (1200345) exceeds the ' +
    'maximum number of tokens allowed (1048576).')],
  quota: () => [429, googleError(429, 'RESOURCE_EXHAUSTED', 'You exceeded your current quota, please check your plan ' +
    'and billing details.')],
  'bad-request': () => [400, googleError(400, 'INVALID_ARGUMENT', 'Invalid JSON payload received.')],
};

function usage(final) {
  return final
    ? { promptTokenCount: USAGE.input, candidatesTokenCount: USAGE.output, totalTokenCount: USAGE.input + USAGE.output }
    : { promptTokenCount: USAGE.input, totalTokenCount: USAGE.input };
}

function partial(call, text, { finishReason, final, withUsage }) {
  const candidate = { content: { parts: [{ text }], role: 'model' }, index: 0 };
  if (finishReason) candidate.finishReason = finishReason;
  const reply = { candidates: [candidate], modelVersion: call.model, responseId: 'fake-response' };
  if (withUsage) reply.usageMetadata = usage(final);
  return reply;
}

const provider = {
  describe(req, url, body, path) {
    const key = req.headers['x-goog-api-key'] ?? url.searchParams.get('key');
    const reject = key ? null
      : (res) => json(res, 403, googleError(403, 'PERMISSION_DENIED', 'Method doesn\'t allow unregistered callers.'));
    const keyInvalid = Boolean(key) && (key.startsWith('bad') || key.startsWith('invalid'));
    if (req.method === 'GET' && path === '/models') return { kind: 'models', key, reject, keyInvalid };
    const match = path.match(/^\/models\/([^/:]+):(generateContent|streamGenerateContent)$/);
    if (req.method !== 'POST' || !match) return null;
    const stream = match[2] === 'streamGenerateContent';
    if (!body || !Array.isArray(body.contents)) {
      return { reject: (res) => json(res, 400, googleError(400, 'INVALID_ARGUMENT', 'Invalid JSON payload received.')) };
    }
    if (stream && url.searchParams.get('alt') !== 'sse') {
      return { reject: (res) => json(res, 400, googleError(400, 'INVALID_ARGUMENT', 'This fake streams only alt=sse.')) };
    }
    return { kind: 'chat', model: decodeURIComponent(match[1]), stream, key, reject, keyInvalid };
  },
  models(res) {
    json(res, 200, { models: models.map((id) => ({
      name: `models/${id}`, displayName: id, supportedGenerationMethods: ['generateContent', 'countTokens'] })) });
  },
  error(res, scenario, call) {
    const [status, body, headers] = errors[scenario](call);
    json(res, status, body, headers);
  },
  answer(res, scenario, call) {
    if (scenario === 'blocked') {
      return json(res, 200, { promptFeedback: { blockReason: 'SAFETY' }, usageMetadata: usage(false),
        modelVersion: call.model });
    }
    const { text, finishReason } = replyOf(call, 'STOP');
    json(res, 200, partial(call, scenario === 'empty' ? '' : text,
      { finishReason, final: true, withUsage: scenario !== 'no-usage' }));
  },
  streamEvents(scenario, call) {
    const withUsage = scenario !== 'no-usage';
    if (scenario === 'blocked') {
      return [{ text: sse({ candidates: [{ finishReason: 'SAFETY', index: 0 }], usageMetadata: usage(false) }) }];
    }
    if (scenario === 'empty') return [{ text: sse(partial(call, '', { finishReason: 'STOP', final: true, withUsage })) }];
    const pieces = streamPieces(scenario, call);
    const events = piecesToEvents(pieces, (text) => sse(partial(call, text, { withUsage })));
    if (scenario === 'stream-error') {
      return [events[0], { text: sse(googleError(500, 'INTERNAL', 'An internal error has occurred.')) }];
    }
    if (scenario === 'cut') return [events[0], events[1], { cut: true }];
    if (scenario === 'malformed') return [events[0], { text: 'data: {"candidates": [{"content": \n\n' }];
    // Gemini has no end marker: the last event carries the finish reason and the final usage.
    events.push({ text: sse(partial(call, '', { finishReason: replyOf(call, 'STOP').finishReason, final: true, withUsage })) });
    return events;
  },
};

startFakeServer({ name: 'fake-gemini', basePath: '/v1beta', provider, port: Number(argValue('port', '0')) });
