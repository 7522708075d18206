// The runner's writer keeps an honest script inside the limits the stack enforces: hostile page text is clipped, an
// over-long listing loses its description rather than breaking the run, the result always fits, nothing follows it.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { PassThrough } from 'node:stream'
import { createWriter, readJob, shapeMessage, POSTING_TEXT_LIMITS, TEXT_LIMITS } from '../lib/protocol.mjs'

function collect(limits) {
  const lines = []
  const writer = createWriter({ limits, write: (line) => lines.push(line) })
  return { writer, lines, parsed: () => lines.map((line) => JSON.parse(line)) }
}

test('hostile texts are clipped to the limits, in characters', () => {
  const title = '🎮'.repeat(POSTING_TEXT_LIMITS.title + 50)
  const listing = shapeMessage('listing', { key: 'p', posting: { title, company: '', departments: ['a', 7, 'b'], junk: 1 } })
  assert.equal(Array.from(listing.posting.title).length, POSTING_TEXT_LIMITS.title)
  assert.equal('company' in listing.posting, false, 'an empty optional text is left out')
  assert.deepEqual(listing.posting.departments, ['a', 'b'])
  assert.equal('junk' in listing.posting, false)

  const cases = [
    [shapeMessage('progress', { action: 'x'.repeat(500), step: 2.7, totalSteps: 0 }), { action: 200, step: 2 }],
    [shapeMessage('warning', { message: 'm'.repeat(5000) }), { message: TEXT_LIMITS.message }],
    [shapeMessage('step', { action: 'open', status: 'weird' }), { status: 'error' }],
  ]
  for (const [message, expected] of cases) {
    if (expected.action) assert.equal(message.action.length, expected.action)
    if (expected.message) assert.equal(message.message.length, expected.message)
    if ('step' in expected) assert.equal(message.step, expected.step)
    if (expected.status) assert.equal(message.status, expected.status)
    assert.equal('totalSteps' in message, false)
  }
  assert.throws(() => shapeMessage('explode'), /unknown message type/)
})

test('a listing whose line would be too long loses its description first', async () => {
  const { writer, parsed } = collect({ maxLineBytes: 4096 })
  assert.equal(await writer.send('listing', { key: 'p', posting: { title: 'Level Designer', descriptionHtml: 'd'.repeat(10_000) } }), true)
  assert.deepEqual(parsed()[0].posting, { title: 'Level Designer' })
})

test('the budget keeps room for the result, and nothing is written after it', async () => {
  const { writer, parsed } = collect({ maxLines: 10 })
  let sent = 0
  for (let i = 0; i < 50; i++) if (await writer.send('progress', { action: `step ${i}` })) sent++
  assert.equal(sent, 8)
  assert.equal(writer.dropped, 42)
  assert.equal(await writer.result({ success: true }), true)
  assert.equal(await writer.send('warning', { message: 'late' }), false)
  assert.equal(await writer.result({ success: false }), false)
  const messages = parsed()
  assert.equal(messages.length, 9)
  assert.deepEqual(messages.at(-1), { type: 'result', success: true })
})

test('the job is the first line; garbage or an early end is refused', async () => {
  const table = [
    ['{"kind":"noop","runId":"r"}\n{"ignored":1}\n', { kind: 'noop', runId: 'r' }],
    ['[1,2]\n', /not an object/],
    ['{"kind":\n', /JSON/],
    ['{"kind":"noop"}', /ended before the job/],
  ]
  for (const [text, expected] of table) {
    const input = new PassThrough()
    const job = readJob(input)
    input.end(text)
    if (expected instanceof RegExp) await assert.rejects(job, expected)
    else assert.deepEqual(await job, expected)
  }
})
