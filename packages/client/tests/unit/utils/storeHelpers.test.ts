import { describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { assertNoError, requireValue, settle, toResult, unwrapData, unwrapPayload, withLoading } from '~/utils/storeHelpers'

function deferred<T = void>() {
  let resolve!: (value: T) => void
  let reject!: (reason: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

describe('withLoading', () => {
  it('keeps the flag raised until the last overlapping action ends, even when the first fails', async () => {
    const loading = ref(false)
    const first = deferred()
    const second = deferred()
    const one = withLoading(loading, () => first.promise).catch(() => 'failed')
    const two = withLoading(loading, () => second.promise)
    expect(loading.value).toBe(true)
    first.reject(new Error('boom'))
    expect(await one).toBe('failed')
    expect(loading.value).toBe(true)
    second.resolve()
    await two
    expect(loading.value).toBe(false)
  })

  it('counts separate flags separately', async () => {
    const a = ref(false)
    const b = ref(false)
    const gate = deferred()
    const running = withLoading(a, () => gate.promise)
    await withLoading(b, () => 1)
    expect([a.value, b.value]).toEqual([true, false])
    gate.resolve()
    await running
    expect(a.value).toBe(false)
  })
})

describe('assertNoError and requireValue', () => {
  it('fail with the catalogue message, never the server text', () => {
    expect(() => assertNoError({ message: 'raw server text' }, 'Failed to fetch resumes')).toThrow(/^Failed to fetch resumes$/)
    expect(() => assertNoError(null, 'x')).not.toThrow()
    expect(() => requireValue(undefined, 'Invalid settings payload')).toThrow('Invalid settings payload')
    expect(requireValue(0, 'x')).toBe(0)
  })
})

describe('toResult and settle', () => {
  it.each([
    ['a value', () => Promise.resolve(5), { ok: true, value: 5 }],
    ['an error object', () => Promise.reject(new Error('Nope')), { ok: false, message: 'Nope' }],
    ['a text', () => Promise.reject('Plain'), { ok: false, message: 'Plain' }],
    ['a blank text', () => Promise.reject('  '), { ok: false, message: 'fallback' }],
    ['a record', () => Promise.reject({ code: 1 }), { ok: false, message: 'fallback' }],
  ])('toResult with %s', async (_name, operation, expected) => {
    const result = await toResult(operation, 'fallback')
    expect(result.ok).toBe(expected.ok)
    if (result.ok) expect(result.value).toBe(expected.value)
    else expect(result.error.message).toBe(expected.message)
  })

  it('passes an error object through unchanged', async () => {
    const error = new Error('same')
    const result = await toResult(Promise.reject(error), 'x')
    expect(result.ok ? undefined : result.error).toBe(error)
  })

  it.each([
    [() => Promise.resolve('v'), 'fulfilled', 'v'],
    [() => Promise.reject(new Error('e')), 'rejected', 'e'],
    [() => Promise.reject(42), 'rejected', '42'],
    [() => Promise.reject(false), 'rejected', 'false'],
    [() => Promise.reject(null), 'rejected', 'null rejection'],
    [() => Promise.reject(undefined), 'rejected', 'null rejection'],
    [() => Promise.reject({}), 'rejected', 'object rejection'],
  ])('settle %#', async (operation, status, text) => {
    const outcome = await settle(operation)
    expect(outcome.status).toBe(status)
    expect(outcome.status === 'fulfilled' ? outcome.value : outcome.reason.message).toBe(text)
  })
})

describe('unwrapPayload', () => {
  it.each([
    [[1, 2], [1, 2]],
    [{ id: 'a' }, { id: 'a' }],
    [{ data: [1] }, [1]],
    [{ data: null, other: 1 }, null],
    [{ error: '', id: 'a' }, { error: '', id: 'a' }],
    [{ error: null, id: 'b' }, { error: null, id: 'b' }],
  ])('returns %j as %j', (body, expected) => {
    expect(unwrapPayload(body, 'bad')).toEqual(expected)
  })

  it.each([['text'], [null], [undefined], [3], [{ error: 'quota' }], [{ error: { code: 1 } }]])('fails on %j', (body) => {
    expect(() => unwrapPayload(body, 'Invalid resume payload')).toThrow('Invalid resume payload')
  })
})

describe('unwrapData', () => {
  it('returns the decoded body of a successful result', () => {
    expect(unwrapData({ data: { level: 2 }, error: null }, 'bad')).toEqual({ level: 2 })
  })

  it.each([
    ['no data member', {}],
    ['an empty body', { data: null, error: null }],
    ['not a record', 'x'],
  ])('fails with the message on %s', (_name, result) => {
    expect(() => unwrapData(result, 'Failed to fetch progress')).toThrow('Failed to fetch progress')
  })

  it('fails with the formatter text when the result carries an error', () => {
    const result = { data: null, error: { value: { message: 'Server says no' } } }
    expect(() => unwrapData(result, 'Failed')).toThrow(/^Failed$/)
    expect(() => unwrapData(result, 'Failed', (error: any, fallback) => error.value?.message ?? fallback)).toThrow('Server says no')
  })
})
