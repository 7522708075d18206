// @vitest-environment node
// The stack's OpenAI-compatible /v1 surface through the OpenAI SDK: the real stack binary, the fake local model
// server as its provider.
import OpenAI from 'openai'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startFake, type FakeProvider } from '../support/fakeProviders'
import { hasStackBinary, startStack, type RunningStack } from '../support/realStack'

const reply = 'Hello from the fake — café ✨ 日本語.'
const ask = [{ role: 'system' as const, content: 'Be brief.' }, { role: 'user' as const, content: 'Hi' }]

describe.skipIf(!hasStackBinary)('the /v1 surface through the OpenAI SDK', () => {
  let stack: RunningStack
  let fake: FakeProvider
  let key: string
  const client = (apiKey = key) => new OpenAI({ apiKey, baseURL: `${stack.origin}/v1`, maxRetries: 0 })

  beforeAll(async () => {
    fake = await startFake('openai_compatible.mjs', ['--flavour', 'local'])
    stack = await startStack()
    const init = await fetch(`${stack.origin}/api/auth/init`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ setupToken: stack.setupToken }),
    })
    key = (await init.json()).apiKey
    const keys = await fetch(`${stack.origin}/api/settings/api-keys`, {
      method: 'PUT',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${key}` },
      body: JSON.stringify({ localModelEndpoint: fake.baseUrl, localModelName: 'fake-local-model' }),
    })
    expect(keys.status).toBe(200)
  })
  afterAll(() => { stack?.stop(); fake?.stop() })

  it('lists the routed model and each configured provider\'s models', async () => {
    const ids = (await client().models.list()).data.map(model => model.id)
    expect(ids).toEqual(expect.arrayContaining(['tully', 'local/fake-local-model']))
  })

  it('completes, naming the provider and model that answered', async () => {
    const completion = await client().chat.completions.create({ model: 'tully', messages: ask, max_tokens: 50 })
    expect(completion.choices[0]!.message.content).toBe(reply)
    expect(completion.model).toBe('local/fake-local-model')
    expect(completion.usage).toMatchObject({ prompt_tokens: 21, completion_tokens: 7, total_tokens: 28 })
    const sent = (await fake.requests()).filter(r => r.method === 'POST').at(-1)!
    expect(sent.body.messages).toEqual(ask)
    expect(sent.body.max_tokens).toBe(50)
  })

  it('streams chunk by chunk, with usage when asked', async () => {
    const stream = await client().chat.completions.create({
      model: 'local/fake-local-model', messages: ask, stream: true, stream_options: { include_usage: true },
    })
    const pieces: string[] = []
    let usage: unknown = null
    let lastModel = ''
    for await (const chunk of stream) {
      const text = chunk.choices[0]?.delta?.content
      if (text) pieces.push(text)
      if (chunk.usage) usage = chunk.usage
      lastModel = chunk.model
    }
    expect(pieces.join('')).toBe(reply)
    expect(pieces.length).toBeGreaterThan(1)
    expect(usage).toMatchObject({ prompt_tokens: 21, completion_tokens: 7 })
    expect(lastModel).toBe('local/fake-local-model')
  })

  it.each([
    ['a wrong key', () => client('tully_wrong').chat.completions.create({ model: 'tully', messages: ask }), OpenAI.AuthenticationError, 'invalid_api_key', null],
    ['an unsupported parameter', () => client().chat.completions.create({ model: 'tully', messages: ask, tools: [{ type: 'function', function: { name: 'f' } }] }), OpenAI.BadRequestError, 'unsupported_parameter', 'tools'],
    ['n above 1', () => client().chat.completions.create({ model: 'tully', messages: ask, n: 2 }), OpenAI.BadRequestError, 'invalid_value', 'n'],
    ['an image part', () => client().chat.completions.create({ model: 'tully', messages: [{ role: 'user', content: [{ type: 'image_url', image_url: { url: 'data:,' } }] }] }), OpenAI.BadRequestError, 'unsupported_parameter', 'messages[0].content'],
    ['an unknown model', () => client().chat.completions.create({ model: 'openai/gpt-9', messages: ask }), OpenAI.NotFoundError, 'model_not_found', 'model'],
  ])('%s raises the SDK\'s typed error', async (_name, call, type, code, param) => {
    const failure = await call().catch((error: unknown) => error)
    expect(failure).toBeInstanceOf(type)
    expect((failure as InstanceType<typeof OpenAI.APIError>).code).toBe(code)
    expect((failure as InstanceType<typeof OpenAI.APIError>).param).toBe(param)
  })

  it('answers a provider that refuses its key with 502, never 401', async () => {
    await fake.force('unauthorized')
    try {
      const failure = await client().chat.completions.create({ model: 'tully', messages: ask }).catch((error: unknown) => error)
      expect(failure).toBeInstanceOf(OpenAI.APIError)
      expect((failure as InstanceType<typeof OpenAI.APIError>).status).toBe(502)
      expect((failure as InstanceType<typeof OpenAI.APIError>).type).toBe('upstream_error')
    } finally {
      await fake.force(null)
    }
  })
})
