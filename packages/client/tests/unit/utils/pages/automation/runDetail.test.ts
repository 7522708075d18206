import { describe, expect, it } from 'vitest'
import { buildTimeline, errorText, payloadText, percentComplete, runDetailView, runIdFromParam } from '~/utils/pages/automation/runDetail'
import { createScreenshotPreviews, MAX_SCREENSHOT_PREVIEWS } from '~/utils/pages/automation/screenshotPreviews'
import type { RunEvent } from '~/utils/records/runs/runEvents'
import { normalizeRun } from '~/utils/records/runs/runRecord'

const t = (key: string) => `t(${key.split('.').pop()})`
const label = (status: string) => `label(${status})`
const view = (extra: Record<string, unknown> = {}) => runDetailView(normalizeRun({
  id: 'run-detail-1', type: 'job_apply', status: 'running', createdAt: '2026-03-01T10:00:00.000Z',
  updatedAt: '2026-03-01T10:05:00.000Z', ...extra,
})!)
const event = (sequence: number, body: Record<string, unknown>) =>
  ({ protocolVersion: '1.0', runId: 'run-detail-1', sequence, timestamp: `2026-03-01T10:00:0${sequence}.000Z`, ...body }) as RunEvent

describe('run detail figures', () => {
  it.each([
    [['run-1', 'run-2'], 'run-1'],
    [' run-3 ', 'run-3'],
    [undefined, ''],
  ])('reads the route id %j as %j', (param, id) => {
    expect(runIdFromParam(param)).toBe(id)
  })

  it.each([
    ['a text', 'Browser crashed', 'Browser crashed'],
    ['a run error', { code: 'AUTOMATION_TIMEOUT', message: 'Timed out' }, 'Timed out'],
    ['a record without a message', { code: 'X' }, ''],
    ['nothing', null, ''],
  ])('words the error from %s', (_case, error, text) => {
    expect(errorText(error)).toBe(text)
  })

  it('rounds and clamps the percentage, 0 without one', () => {
    expect([percentComplete(null), percentComplete(66.6), percentComplete(250), percentComplete(-1)]).toEqual([0, 67, 100, 0])
  })

  it('shows payloads as indented JSON, and nothing for none', () => {
    expect(payloadText({ target: 'studios' })).toBe('{\n  "target": "studios"\n}')
    expect(payloadText(null)).toBeUndefined()
  })
})

describe('run detail timeline', () => {
  it('lists live events in sequence order with their texts', () => {
    const entries = buildTimeline(view(), [
      event(2, { eventType: 'result', result: { success: false, error: null, screenshots: [], artifacts: [], steps: [] } }),
      event(0, { eventType: 'progress', action: 'open-page', status: 'running', message: '  Opening the page  ' }),
      event(1, { eventType: 'progress', action: 'fill-form', status: 'success' }),
      event(3, { eventType: 'error', error: { code: 'AUTOMATION_RUNTIME_ERROR', message: 'Browser crashed' } }),
    ], t, label)
    expect(entries.map(e => [e.stage, e.status, e.message])).toEqual([
      ['t(progress)', 'running', 'Opening the page'],
      ['t(progress)', 'success', 'fill-form'],
      ['t(result)', 'error', 't(completedWithError)'],
      ['t(runnerError)', 'error', 'Browser crashed'],
    ])
  })

  it('falls back to the recorded output steps, at the run\'s update time', () => {
    const entries = buildTimeline(view({
      output: { steps: [{ action: 'open', status: 'ok' }, { action: 'upload', status: 'skipped', message: 'No file' }, { action: 'send', status: 'error' }, { action: ' ', status: 'ok' }, { action: 'x', status: 'done' }] },
    }), [], t, label)
    expect(entries.map(e => [e.status, e.message, e.time])).toEqual([
      ['success', 'open', '2026-03-01T10:05:00.000Z'],
      ['skipped', 'No file', '2026-03-01T10:05:00.000Z'],
      ['error', 'send', '2026-03-01T10:05:00.000Z'],
    ])
  })

  it('shows the run\'s status alone without events or steps, and nothing without a run', () => {
    expect(buildTimeline(view({ status: 'cancelled', output: { scraped: 3 } }), [], t, label))
      .toEqual([{ key: 'status', stage: 't(runStatus)', status: 'cancelled', message: 'label(cancelled)', time: '2026-03-01T10:05:00.000Z' }])
    expect(buildTimeline(undefined, [], t, label)).toEqual([])
  })
})

describe('run screenshots', () => {
  function harness(fail: (path: string) => boolean = () => false) {
    const fetched: string[] = []
    const revoked: string[] = []
    let pending: Array<() => void> = []
    let next = 0
    const previews = createScreenshotPreviews({
      fetchBlob: path => new Promise((resolve, reject) => {
        fetched.push(path)
        pending.push(() => (fail(path) ? reject(new Error('404')) : resolve(new Blob(['png'], { type: 'image/png' }))))
      }),
      createUrl: () => `blob:shot-${next++}`,
      revokeUrl: url => revoked.push(url),
    })
    const settle = async () => {
      const now = pending
      pending = []
      now.forEach(finish => finish())
      await new Promise(resolve => setTimeout(resolve, 0))
    }
    return { previews, fetched, revoked, settle }
  }

  it('fetches each picture once by its index, and only the new ones when the list grows', async () => {
    const { previews, fetched, settle } = harness(path => path.endsWith('/1'))
    previews.show('run/1', 2)
    await settle()
    previews.show('run/1', 3)
    await settle()
    expect(fetched).toEqual(['/api/automation/screenshots/run%2F1/0', '/api/automation/screenshots/run%2F1/1', '/api/automation/screenshots/run%2F1/2'])
    expect([...previews.previews.value.entries()]).toEqual([
      [0, { status: 'ready', url: 'blob:shot-0' }], [1, { status: 'failed' }], [2, { status: 'ready', url: 'blob:shot-1' }],
    ])
  })

  it('revokes every URL when the run changes or the page is left, and drops answers that come after', async () => {
    const { previews, revoked, settle } = harness()
    previews.show('run-a', 2)
    await settle()
    previews.show('run-b', 1)
    expect(revoked).toEqual(['blob:shot-0', 'blob:shot-1'])
    previews.clear()
    await settle()
    expect(previews.previews.value.size).toBe(0)
    expect(revoked).toEqual(['blob:shot-0', 'blob:shot-1'])
  })

  it('marks an image that would not draw as failed, and previews a bounded number of pictures', async () => {
    const { previews, revoked, fetched, settle } = harness()
    previews.show('run-c', MAX_SCREENSHOT_PREVIEWS + 2)
    await settle()
    expect(fetched).toHaveLength(MAX_SCREENSHOT_PREVIEWS)
    expect(previews.previews.value.get(MAX_SCREENSHOT_PREVIEWS + 1)).toEqual({ status: 'failed' })
    previews.markFailed(0)
    expect(revoked).toEqual(['blob:shot-0'])
    expect(previews.previews.value.get(0)).toEqual({ status: 'failed' })
  })
})
