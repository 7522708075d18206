import { describe, expect, it } from 'vitest'
import { ApiError } from '~/utils/transport/apiClient'
import { getErrorMessage, redactSecrets } from '~/utils/errorMessage'

describe('getErrorMessage', () => {
  it.each([
    ['an error object', new Error('Boom'), 'Boom'],
    ['a text', 'Plain failure', 'Plain failure'],
    ['a blank text', '   ', 'fallback'],
    ['a record message', { message: 'From record' }, 'From record'],
    ['a record value message', { value: { message: 'From value' } }, 'From value'],
    ['an API error with a record body', new ApiError(422, { error: 'x', message: 'Field is invalid' }), 'Field is invalid'],
    ['an API error with a text body', new ApiError(500, 'Locked'), 'Locked'],
    ['a record without messages', { error: 'code', message: 7 }, 'fallback'],
    ['an error with a blank message', new Error('  '), 'fallback'],
    ['null', null, 'fallback'],
    ['a number', 42, 'fallback'],
  ])('%s', (_name, error, expected) => {
    expect(getErrorMessage(error, 'fallback')).toBe(expected)
  })

  it('falls back to the default text when the page passes none', () => {
    expect(getErrorMessage(undefined)).toBe('An unexpected error occurred')
    expect(getErrorMessage({}, '  ')).toBe('An unexpected error occurred')
  })
})

describe('redaction', () => {
  it.each([
    ['OpenAI project key', 'key sk-proj-abcdEFGH12 rejected', 'key [redacted] rejected'],
    ['Anthropic key', 'sk-ant-api03-xyz_1234', '[redacted]'],
    ['OpenAI-style key', 'Incorrect API key provided: sk-abcdefghijklmnop1234.', 'Incorrect API key provided: [redacted].'],
    ['short sk- text stays', 'sk-short', 'sk-short'],
    ['Google key', 'AIzaSyA1234567890abcdefghij', '[redacted]'],
    ['Hugging Face token', 'token hf_abcdefghijklmnopqrst', 'token [redacted]'],
    ['Groq key', 'gsk_ABCDEFGHIJKLMNOP1234', '[redacted]'],
    ['own access key', 'key tully_AbC-dEf_ghIjKlMnOp0 is invalid', 'key [redacted] is invalid'],
    ['bearer credential', 'Authorization: Bearer abc.def-ghi_jk== failed', 'Authorization: [redacted] failed'],
    ['small bearer', 'bearer   abcdefghijkl', '[redacted]'],
    ['two secrets', 'sk-abcdefghijklmnop1 and hf_abcdefghijklmnop1', '[redacted] and [redacted]'],
  ])('%s', (_name, text, expected) => {
    expect(redactSecrets(text)).toBe(expected)
  })

  it('applies to the chosen message and to the fallback path alike', () => {
    expect(getErrorMessage({ value: { message: 'Bad key sk-proj-12345678' } })).toBe('Bad key [redacted]')
  })
})
