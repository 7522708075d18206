import { describe, expect, it } from 'vitest'
import { applyListEvent } from '~/utils/pages/automation/runEventApply'
import { createRunHistoryLive, jobLabel, MAX_LIVE_CHANNELS, progressCell, runFilterQuery, sortRuns } from '~/utils/pages/automation/runHistory'
import type { RunEvent } from '~/utils/records/runs/runEvents'
import { normalizeRun, type AutomationRun } from '~/utils/records/runs/runRecord'

const at = (minute: number) => `2026-03-01T10:${String(minute).padStart(2, '0')}:00.000Z`

function run(id: string, extra: Record<string, unknown> = {}): AutomationRun {
  return normalizeRun({ id, type: 'scrape', status: 'running', createdAt: at(0), updatedAt: at(0), ...extra })!
}

const progress = (runId: string, sequence: number, status: string, extra: Record<string, unknown> = {}) =>
  ({ protocolVersion: '1.0', runId, sequence, timestamp: at(30 + sequence), eventType: 'progress', action: 'page', status, ...extra }) as RunEvent
const success = (runId: string, sequence: number) =>
  ({ protocolVersion: '1.0', runId, sequence, timestamp: at(30 + sequence), eventType: 'result', result: { success: true, error: null, screenshots: ['9.png'], artifacts: [], steps: [] } }) as RunEvent

describe('run history order', () => {
  it('puts running before pending whatever their age, the newer first, then failed, cancelled and successful runs', () => {
    const runs = [
      run('run-success', { status: 'success', createdAt: at(9) }),
      run('run-pending-new', { status: 'pending', createdAt: at(8) }),
      run('run-running-old', { createdAt: at(1) }),
      run('run-cancelled', { status: 'cancelled', createdAt: at(7) }),
      run('run-running-new', { createdAt: at(2) }),
      run('run-error-b', { status: 'error', createdAt: at(5) }),
      run('run-error-a', { status: 'error', createdAt: at(5) }),
    ]
    expect(sortRuns(runs).map(r => r.id)).toEqual([
      'run-running-new', 'run-running-old', 'run-pending-new', 'run-error-a', 'run-error-b', 'run-cancelled', 'run-success',
    ])
  })
})

describe('run history cells', () => {
  it.each([
    [null, undefined],
    [0, '0%'],
    [33.5, '34%'],
    [140, '100%'],
    [-3, '0%'],
  ])('shows progress %s as %s', (value, shown) => {
    expect(progressCell(value)).toBe(shown)
  })

  it.each([
    ['the job id', { jobId: ' job-7 ', input: { jobUrl: 'https://jobs.test/1' } }, 'job-7'],
    ['the host of the job page', { input: { jobUrl: 'https://careers.studio.test/jobs/1?ref=x', target: 'studios' } }, 'careers.studio.test'],
    ['a job page that is no URL, as written', { input: { jobUrl: 'studio careers' } }, 'studio careers'],
    ['the scrape target', { input: { target: 'jobs_grackle' } }, 'jobs_grackle'],
    ['the count of scraped postings', { input: {}, output: { scraped: 42 } }, '42'],
    ['nothing', { output: { scraped: '42' } }, undefined],
  ])('labels the job with %s', (_case, extra, label) => {
    expect(jobLabel(run('run-label-1', extra))).toBe(label)
  })

  it('asks only for the chosen filters', () => {
    expect(runFilterQuery({ type: '', status: '' })).toEqual({})
    expect(runFilterQuery({ type: 'email', status: '' })).toEqual({ type: 'email' })
    expect(runFilterQuery({ type: '', status: 'cancelled' })).toEqual({ status: 'cancelled' })
  })
})

describe('run history event application', () => {
  it('moves a live row\'s percentage with every step instead of freezing at its first', () => {
    let row = run('run-progress-1', { progress: 0, currentStep: 0, totalSteps: 4 })
    row = applyListEvent(row, progress(row.id, 1, 'running', { step: 1 }))
    expect(row.progress).toBe(25)
    row = applyListEvent(row, progress(row.id, 2, 'running', { step: 3, totalSteps: 4 }))
    expect(row.progress).toBe(75)
  })

  it('keeps the row\'s percentage when the steps are unknown, else shows 0', () => {
    expect(applyListEvent(run('run-progress-2', { progress: 40 }), progress('run-progress-2', 1, 'running')).progress).toBe(40)
    expect(applyListEvent(run('run-progress-3'), progress('run-progress-3', 1, 'running')).progress).toBe(0)
  })

  it('applies a repeated sequence, takes the status as sent and leaves screenshots to the record', () => {
    const row = run('run-progress-4', { screenshots: ['1.png'] })
    const again = applyListEvent(applyListEvent(row, progress(row.id, 1, 'pending')), progress(row.id, 1, 'running', { message: 'x' }))
    expect(again).toMatchObject({ status: 'running', updatedAt: at(31) })
    expect(applyListEvent(row, success(row.id, 2))).toMatchObject({ status: 'success', progress: 100, screenshots: ['1.png'] })
  })
})

describe('run history live rows', () => {
  function harness() {
    const listeners = new Map<string, (event: RunEvent) => void>()
    const opened: string[] = []
    const closed: string[] = []
    const live = createRunHistoryLive({
      subscribe: (runId, listener) => {
        opened.push(runId)
        listeners.set(runId, listener)
        return () => closed.push(runId)
      },
    })
    const emit = (event: RunEvent) => listeners.get(event.runId)?.(event)
    return { live, opened, closed, emit }
  }

  it('opens one channel per live run listed and closes it when the run ends', () => {
    const { live, opened, closed, emit } = harness()
    live.setListed([run('run-live-a'), run('run-live-b', { status: 'pending' }), run('run-done-c', { status: 'success' })])
    expect(opened).toEqual(['run-live-a', 'run-live-b'])
    emit(progress('run-live-a', 1, 'running', { step: 1, totalSteps: 2 }))
    expect(live.runs.value.find(r => r.id === 'run-live-a')?.progress).toBe(50)
    emit(success('run-live-a', 2))
    expect(closed).toEqual(['run-live-a'])
    expect(live.runs.value.map(r => `${r.id}:${r.status}`)).toEqual(['run-live-b:pending', 'run-done-c:success', 'run-live-a:success'])
    // The next list still has the run as running (loaded before it ended): the newer update holds, no channel reopens.
    live.setListed([run('run-live-a', { updatedAt: at(1) }), run('run-live-b', { status: 'pending' })])
    expect(live.runs.value.find(r => r.id === 'run-live-a')?.status).toBe('success')
    expect(opened).toEqual(['run-live-a', 'run-live-b'])
  })

  it('follows a bounded number of live runs, running ones first, and takes up the next when one ends', () => {
    const { live, opened, emit } = harness()
    const waiting = Array.from({ length: MAX_LIVE_CHANNELS + 5 }, (_, index) => run(`run-wait-${String(index).padStart(2, '0')}`, { status: 'pending', createdAt: at(index) }))
    live.setListed([...waiting, run('run-going-1')])
    expect(opened).toHaveLength(MAX_LIVE_CHANNELS)
    expect(opened[0]).toBe('run-going-1')
    emit(success('run-going-1', 1))
    expect(opened).toHaveLength(MAX_LIVE_CHANNELS + 1)
    expect(live.liveCount()).toBe(MAX_LIVE_CHANNELS)
  })

  it('closes the channels of runs no longer listed, and all of them when the page is left', () => {
    const { live, closed, emit } = harness()
    live.setListed([run('run-live-a'), run('run-live-b')])
    live.setListed([run('run-live-b')])
    expect(closed).toEqual(['run-live-a'])
    live.dispose()
    expect(closed).toEqual(['run-live-a', 'run-live-b'])
    emit(progress('run-live-b', 3, 'running', { step: 1, totalSteps: 1 }))
    expect(live.runs.value[0]?.progress).toBeNull()
  })
})
