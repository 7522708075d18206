#!/usr/bin/env node
// A fake OpenAI-compatible server (POST /chat/completions, GET /models) in one of three flavours, which differ as the
// real ones do in their error bodies and where usage arrives:
//   --flavour local        a local model server's /v1 API: no key; usage on the last choice chunk
//   --flavour openai       Bearer key; OpenAI's error records; usage in a final chunk without choices
//   --flavour huggingface  the router: Bearer token; plain-text errors, 402 for spent credits
// Options: --models a,b (the listed models), --port N (default: a free one). Prints its base URL.
import {
  USAGE, argValue, json, piecesToEvents, sse, startFakeServer, streamPieces,
} from './fake_common.mjs';

const flavour = argValue('flavour', 'local');
const defaultModels = {
  local: ['fake-local-model', 'mistral:7b'],
  openai: ['gpt-4o-mini', 'gpt-4o', 'gpt-4-turbo'],
  huggingface: ['Qwen/Qwen2.5-7B-Instruct', 'HuggingFaceTB/SmolLM3-3B'],
}[flavour] ?? ['fake-local-model'];
const models = argValue('models', defaultModels.join(',')).split(',').filter(Boolean);
const created = 1765800000;

function bearer(req) {
  const header = req.headers.authorization ?? '';
  return header.startsWith('Bearer ') ? header.slice(7) : null;
}

function openaiError(message, type, code, param = null) {
  return { error: { message, type, param, code } };
}

const errors = {
  unauthorized(call) {
    if (flavour === 'huggingface') return [401, { error: 'Invalid credentials in Authorization header' }];
    if (flavour === 'local') return [401, openaiError('Unauthorized', 'authentication_error', null)];
    // OpenAI echoes part of the key back: it must never reach a response or a log of ours.
    const key = call.key ?? '';
    const shown = `${key.slice(0, 8)}****${key.slice(-4)}`;
    return [401, openaiError(`Incorrect API key provided: ${shown}. You can find your API key in your account.`,
      'invalid_request_error', 'invalid_api_key')];
  },
  forbidden: () => [403, openaiError('You are not allowed to use this model.', 'permission_error', 'forbidden')],
  'no-such-model'(call) {
    if (flavour === 'huggingface') {
      return [400, openaiError(`The requested model '${call.model}' is not supported by any provider you have enabled.`,
        'invalid_request_error', 'model_not_supported', 'model')];
    }
    if (flavour === 'local') {
      return [404, openaiError(`model "${call.model}" not found, try pulling it first`, 'api_error', null)];
    }
    return [404, openaiError(`The model \`${call.model}\` does not exist or you do not have access to it.`,
      'invalid_request_error', 'model_not_found')];
  },
  'rate-limited': () => [429, openaiError('Rate limit reached for requests per min (RPM).', 'requests',
    'rate_limit_exceeded'), { 'Retry-After': '1' }],
  'server-error': () => [500, openaiError('The server had an error while processing your request.', 'server_error', null)],
  overloaded: () => [503, openaiError('The engine is currently overloaded, please try again later.', 'server_error', null)],
  'context-too-long'() {
    if (flavour === 'local') {
      return [400, { error: { code: 400, message: 'the request exceeds the available context size, try increasing it',
        type: 'exceed_context_size_error', n_prompt_tokens: 9000, n_ctx: 4096 } }];
    }
    return [400, openaiError("This model's maximum context length is 128000 tokens. However, your messages resulted in " +
      '131072 tokens.', 'invalid_request_error', 'context_length_exceeded', 'messages')];
  },
  quota() {
    if (flavour === 'huggingface') return [402, { error: 'You have exceeded your monthly included credits.' }];
    return [429, openaiError('You exceeded your current quota, please check your plan and billing details.',
      'insufficient_quota', 'insufficient_quota')];
  },
  'bad-request': () => [400, openaiError("Invalid value for 'temperature': must be between 0 and 2.",
    'invalid_request_error', 'invalid_value', 'temperature')],
};

function usageRecord() {
  return { prompt_tokens: USAGE.input, completion_tokens: USAGE.output, total_tokens: USAGE.input + USAGE.output };
}

function chunk(call, delta, finishReason = null, extra = {}) {
  return {
    id: 'chatcmpl-fake', object: 'chat.completion.chunk', created, model: call.model,
    choices: [{ index: 0, delta, logprobs: null, finish_reason: finishReason }], ...extra,
  };
}

const provider = {
  describe(req, url, body, path) {
    if (req.method === 'GET' && path === '/models') return { kind: 'models', key: bearer(req), ...auth(req) };
    if (req.method !== 'POST' || path !== '/chat/completions') return null;
    if (!body || typeof body !== 'object' || !Array.isArray(body.messages)) {
      return { reject: (res) => json(res, 400, openaiError('Invalid request body.', 'invalid_request_error', null)) };
    }
    return {
      kind: 'chat', model: body.model, stream: body.stream === true,
      includeUsage: body.stream_options?.include_usage === true, key: bearer(req), ...auth(req),
    };
  },
  models(res) {
    json(res, 200, { object: 'list', data: models.map((id) => ({ id, object: 'model', created, owned_by: 'fake' })) });
  },
  error(res, scenario, call) {
    const [status, body, headers] = errors[scenario](call);
    json(res, status, body, headers);
  },
  answer(res, scenario, call) {
    const content = scenario === 'empty' ? '' : scenario === 'blocked' ? null : call.reply;
    const finish = scenario === 'blocked' ? 'content_filter' : 'stop';
    const reply = {
      id: 'chatcmpl-fake', object: 'chat.completion', created, model: call.model,
      choices: [{ index: 0, message: { role: 'assistant', content, refusal: null }, logprobs: null, finish_reason: finish }],
    };
    if (scenario !== 'no-usage') reply.usage = usageRecord();
    json(res, 200, reply);
  },
  streamEvents(scenario, call) {
    const events = [{ text: sse(chunk(call, { role: 'assistant', content: '' })) }];
    // Local servers stream the model's thinking first; it is not part of the answer.
    if (flavour === 'local') events.push({ text: sse(chunk(call, { content: '', reasoning_content: 'Thinking.' })) });
    let pieces = piecesToEvents(streamPieces(scenario, call), (text) => sse(chunk(call, { content: text })));
    if (scenario === 'empty' || scenario === 'blocked') pieces = [];
    if (scenario === 'stream-error') {
      pieces = [pieces[0], { text: sse(openaiError('The server had an error while processing your request.',
        'server_error', null)) }];
      return [...events, ...pieces];
    }
    if (scenario === 'cut') return [...events, pieces[0], pieces[1], { cut: true }];
    if (scenario === 'malformed') return [...events, pieces[0], { text: 'data: {"choices": [{"delta": \n\n' }];
    events.push(...pieces);
    const finish = scenario === 'blocked' ? 'content_filter' : 'stop';
    const withUsage = scenario !== 'no-usage';
    if (flavour === 'local') {
      events.push({ text: sse(chunk(call, {}, finish, withUsage ? { usage: usageRecord() } : {})) });
    } else {
      events.push({ text: sse(chunk(call, {}, finish)) });
      if (call.includeUsage && withUsage) {
        events.push({ text: sse({ id: 'chatcmpl-fake', object: 'chat.completion.chunk', created, model: call.model,
          choices: [], usage: usageRecord() }) });
      }
    }
    events.push({ text: 'data: [DONE]\n\n' });
    return events;
  },
};

function auth(req) {
  if (flavour === 'local') return {};
  const key = bearer(req);
  if (!key) {
    return { reject: (res) => json(res, 401, flavour === 'huggingface'
      ? { error: 'Invalid credentials in Authorization header' }
      : openaiError('You didn\'t provide an API key.', 'invalid_request_error', null)) };
  }
  return { keyInvalid: key.startsWith('bad') || key.startsWith('invalid') };
}

startFakeServer({ name: `fake-${flavour}`, basePath: '/v1', provider, port: Number(argValue('port', '0')) });
