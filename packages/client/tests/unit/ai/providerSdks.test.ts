// @vitest-environment node
// The fake AI providers against each provider's own SDK: if the SDK completes, streams and raises its typed errors
// against a fake, the stack's tests against that fake speak the provider's real wire format.
import Anthropic from '@anthropic-ai/sdk'
import { ApiError as GeminiApiError, GoogleGenAI } from '@google/genai'
import OpenAI from 'openai'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startFake, type FakeProvider } from '../support/fakeProviders'

const reply = 'Hello from the fake — café ✨ 日本語.'
const ask = [{ role: 'user' as const, content: 'What should my portfolio show?' }]

describe('the OpenAI SDK against the OpenAI-compatible fake', () => {
  const fakes: Record<string, FakeProvider> = {}
  beforeAll(async () => {
    for (const flavour of ['local', 'openai', 'huggingface']) fakes[flavour] = await startFake('openai_compatible.mjs', ['--flavour', flavour])
  })
  afterAll(() => Object.values(fakes).forEach(fake => fake.stop()))
  const client = (flavour: string, apiKey = 'sk-test-key') => new OpenAI({ apiKey, baseURL: fakes[flavour]!.baseUrl, maxRetries: 0 })

  it.each(['local', 'openai', 'huggingface'])('%s: completes and streams with usage', async (flavour) => {
    const completion = await client(flavour).chat.completions.create({ model: 'answer', messages: ask })
    expect(completion.choices[0]!.message.content).toBe(reply)
    expect(completion.usage).toMatchObject({ prompt_tokens: 21, completion_tokens: 7 })

    const stream = await client(flavour).chat.completions.create({ model: 'awkward', messages: ask, stream: true, stream_options: { include_usage: true } })
    let text = ''
    let usage: unknown = null
    for await (const chunk of stream) {
      text += chunk.choices[0]?.delta?.content ?? ''
      if (chunk.usage) usage = chunk.usage
    }
    expect(text).toBe(reply)
    expect(usage).toMatchObject({ prompt_tokens: 21, completion_tokens: 7 })
    expect((await client(flavour).models.list()).data.length).toBeGreaterThan(0)
  })

  it.each([
    ['openai', 'unauthorized', OpenAI.AuthenticationError],
    ['huggingface', 'unauthorized', OpenAI.AuthenticationError],
    ['openai', 'no-such-model', OpenAI.NotFoundError],
    ['local', 'no-such-model', OpenAI.NotFoundError],
    ['huggingface', 'no-such-model', OpenAI.BadRequestError],
    ['openai', 'rate-limited', OpenAI.RateLimitError],
    ['openai', 'context-too-long', OpenAI.BadRequestError],
    ['huggingface', 'quota', OpenAI.APIError],
    ['local', 'server-error', OpenAI.InternalServerError],
  ])('%s: %s raises %o', async (flavour, scenario, type) => {
    await expect(client(flavour).chat.completions.create({ model: scenario, messages: ask })).rejects.toBeInstanceOf(type)
  })

  it('raises the mid-stream error event', async () => {
    const stream = await client('openai').chat.completions.create({ model: 'stream-error', messages: ask, stream: true })
    await expect((async () => { for await (const _ of stream) { /* drain */ } })()).rejects.toBeInstanceOf(OpenAI.APIError)
  })
})

describe('the Anthropic SDK against the Anthropic fake', () => {
  let fake: FakeProvider
  beforeAll(async () => { fake = await startFake('anthropic.mjs') })
  afterAll(() => fake?.stop())
  const client = () => new Anthropic({ apiKey: 'sk-ant-test', baseURL: fake.root, maxRetries: 0 })

  it('completes and streams with usage', async () => {
    const message = await client().messages.create({ model: 'answer', max_tokens: 100, messages: ask })
    expect(message.content).toEqual([{ type: 'text', text: reply }])
    expect(message.usage).toMatchObject({ input_tokens: 21, output_tokens: 7 })

    const stream = client().messages.stream({ model: 'awkward', max_tokens: 100, messages: ask })
    expect(await stream.finalText()).toBe(reply)
    expect((await stream.finalMessage()).usage).toMatchObject({ input_tokens: 21, output_tokens: 7 })
  })

  it.each([
    ['unauthorized', Anthropic.AuthenticationError],
    ['no-such-model', Anthropic.NotFoundError],
    ['rate-limited', Anthropic.RateLimitError],
    ['overloaded', Anthropic.InternalServerError],
    ['context-too-long', Anthropic.BadRequestError],
  ])('%s raises %o', async (scenario, type) => {
    await expect(client().messages.create({ model: scenario, max_tokens: 100, messages: ask })).rejects.toBeInstanceOf(type)
  })

  it('raises the mid-stream error event', async () => {
    await expect(client().messages.stream({ model: 'stream-error', max_tokens: 100, messages: ask }).finalText()).rejects.toBeInstanceOf(Anthropic.APIError)
  })
})

describe('the Gemini SDK against the Gemini fake', () => {
  let fake: FakeProvider
  beforeAll(async () => { fake = await startFake('gemini.mjs') })
  afterAll(() => fake?.stop())
  const client = (apiKey = 'gemini-test-key') => new GoogleGenAI({ apiKey, httpOptions: { baseUrl: fake.root, apiVersion: 'v1beta' } })
  const contents = 'What should my portfolio show?'

  it('completes and streams with usage, the key only in its header', async () => {
    const answer = await client().models.generateContent({ model: 'answer', contents })
    expect(answer.text).toBe(reply)
    expect(answer.usageMetadata).toMatchObject({ promptTokenCount: 21, candidatesTokenCount: 7 })

    let text = ''
    for await (const chunk of await client().models.generateContentStream({ model: 'awkward', contents })) text += chunk.text ?? ''
    expect(text).toBe(reply)
    for (const request of await fake.requests()) {
      expect(request.headers['x-goog-api-key']).toBe('gemini-test-key')
      expect(request.query.key).toBeUndefined()
    }
  })

  it.each([
    ['unauthorized', 400],
    ['no-such-model', 404],
    ['rate-limited', 429],
    ['server-error', 500],
  ])('%s raises its ApiError with status %i', async (scenario, status) => {
    const failure = await client().models.generateContent({ model: scenario, contents }).catch((error: unknown) => error)
    expect(failure).toBeInstanceOf(GeminiApiError)
    expect((failure as GeminiApiError).status).toBe(status)
  })
})
