import { describe, expect, it } from 'vitest'
import { createScraperActions, parseLocalDateTime, type ScraperActionDeps } from '~/utils/pages/automation/scraperActions'
import { initialScraperState } from '~/utils/pages/automation/scraperPage'

const NOW = new Date(2026, 11, 15, 20, 0, 0).getTime()

/** The page's calls, recorded in order; the trigger answers with `reply` (or throws it when it is an Error). */
function harness(reply: unknown, options: { award?: 'grant' | 'once' | 'fail', schedule?: unknown } = {}) {
  const calls: string[] = []
  const toasts: string[] = []
  const granted = new Set<string>()
  const state = initialScraperState()
  let pendingDuringTrigger: string | null = null
  const deps: ScraperActionDeps = {
    triggerScrape: async ({ target }) => {
      calls.push(`trigger:${target}`)
      pendingDuringTrigger = state.pendingAction
      if (reply instanceof Error) throw reply
      return await reply
    },
    scheduleScrape: async ({ target, runAt }) => {
      calls.push(`schedule:${target}:${runAt}`)
      if (options.schedule instanceof Error) throw options.schedule
      return options.schedule
    },
    callDirectScraper: async (target) => {
      calls.push(`direct:${target}`)
      throw new Error('direct scraper down') // its outcome is ignored
    },
    reloadJobs: async () => { calls.push('jobs') },
    reloadCapabilities: async () => { calls.push('capabilities') },
    awardForAction: async (action) => {
      calls.push(`award:${action}`)
      if (options.award === 'fail') throw new Error('Failed to award XP')
      const awarded = options.award !== 'once' || !granted.has(action)
      granted.add(action)
      return { amount: action === 'scraperStudios' ? 20 : 25, awarded }
    },
    toastSuccess: text => toasts.push(text),
    t: (key, values) => (values ? `${key}${JSON.stringify(values)}` : key),
    now: () => NOW,
  }
  return { state, calls, toasts, actions: createScraperActions(state, deps), pendingDuringTrigger: () => pendingDuringTrigger }
}

const finished = (output: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({
  id: 'run-7', status: 'success', exitCode: 0, output, completedAt: '2026-12-15T20:01:00.000Z', updatedAt: '2026-12-15T20:01:01.000Z', ...extra,
})

describe('running a scrape target', () => {
  it('runs a job board: direct scraper, feed and capabilities reloaded, XP awarded and announced', async () => {
    const h = harness(finished({ scraped: 12, upserted: 10 }))
    await h.actions.run('jobs_hitmarker')
    expect(h.pendingDuringTrigger()).toBe('jobs_hitmarker-run')
    expect(h.calls).toEqual(['trigger:jobs_hitmarker', 'direct:jobs_hitmarker', 'jobs', 'capabilities', 'award:scraperJobs'])
    expect(h.state.pendingAction).toBeNull()
    expect(h.state.targets.jobs_hitmarker).toMatchObject({
      runState: 'success',
      message: 'automationScraper.messages.jobsCompletedWithXp{"xp":25}',
      lastRunAt: '2026-12-15T20:01:00.000Z',
      latestRun: { id: 'run-7', status: 'success' },
    })
    expect(h.toasts).toEqual(['automationScraper.toasts.jobsComplete{"xp":25}'])
  })

  it('runs the studio scraper without reloading the job feed', async () => {
    const h = harness(finished({ scraped: 3 }))
    await h.actions.run('studios')
    expect(h.calls).toEqual(['trigger:studios', 'direct:studios', 'capabilities', 'award:scraperStudios'])
    expect(h.state.targets.studios.message).toBe('automationScraper.messages.studiosCompletedWithXp{"xp":20}')
  })

  it('gives no XP for a second studio run in the same application run', async () => {
    const h = harness(finished({ scraped: 3 }), { award: 'once' })
    await h.actions.run('studios')
    h.toasts.length = 0
    await h.actions.run('studios')
    expect(h.state.targets.studios).toMatchObject({ runState: 'success', message: 'automationScraper.messages.studiosCompleted' })
    expect(h.toasts).toEqual([])
  })

  it('keeps a successful run a success when the XP award fails, silently', async () => {
    const h = harness(finished({ scraped: 3 }), { award: 'fail' })
    await h.actions.run('jobs_grackle')
    expect(h.state.targets.jobs_grackle).toMatchObject({ runState: 'success', message: 'automationScraper.messages.jobsCompleted' })
    expect(h.toasts).toEqual([])
  })

  it('shows a failed run in the card, awards nothing, and still refreshes', async () => {
    const h = harness(finished({ errors: ['Portal answered 403'], scraped: 0, upserted: 0 }, { status: 'error' }))
    await h.actions.run('jobs_grackle')
    expect(h.calls).toEqual(['trigger:jobs_grackle', 'direct:jobs_grackle', 'jobs', 'capabilities'])
    expect(h.state.targets.jobs_grackle).toMatchObject({ runState: 'error', message: 'Portal answered 403', latestRun: { status: 'error' } })
    expect(h.toasts).toEqual([])
  })

  it('falls back to the target failure text for a killed run that says nothing', async () => {
    const h = harness(finished({}, { exitCode: 137, completedAt: undefined }))
    await h.actions.run('studios')
    expect(h.state.targets.studios).toMatchObject({ runState: 'error', message: 'automationScraper.messages.studiosFailed', lastRunAt: '2026-12-15T20:01:01.000Z' })
  })

  it.each([
    ['its message', new Error('Could not run the scraper.'), 'Could not run the scraper.'],
    ['the failure text without one', new Error(''), 'automationScraper.messages.jobsFailed'],
  ])('reports a trigger that fails with %s and calls nothing else', async (_label, failure, message) => {
    const h = harness(failure)
    await h.actions.run('jobs_remotegamejobs')
    expect(h.calls).toEqual(['trigger:jobs_remotegamejobs'])
    expect(h.state).toMatchObject({ pendingAction: null })
    expect(h.state.targets.jobs_remotegamejobs).toMatchObject({ runState: 'error', message, latestRun: undefined })
  })

  it('refuses every other action while one is pending', async () => {
    let answer: (run: unknown) => void = () => {}
    const h = harness(new Promise(resolve => { answer = resolve }))
    h.state.targets.jobs_hitmarker.scheduleTime = '2026-12-16T09:00'
    const first = h.actions.run('studios')
    await h.actions.run('jobs_hitmarker')
    await h.actions.schedule('jobs_hitmarker')
    answer(finished({ scraped: 1 }))
    await first
    expect(h.calls.filter(call => call.startsWith('trigger') || call.startsWith('schedule'))).toEqual(['trigger:studios'])
    expect(h.state.targets.jobs_hitmarker.runState).toBe('idle')
    expect(h.state.targets.studios.runState).toBe('success')
  })
})

describe('scheduling a scrape target', () => {
  it.each([
    ['empty', ''],
    ['one minute in the past', '2026-12-15T19:59'],
    ['exactly now', '2026-12-15T20:00'],
    ['not a date', 'tomorrow'],
    ['a day that does not exist', '2026-02-30T10:00'],
  ])('refuses a time that is %s without a call', async (_label, value) => {
    const h = harness(null)
    h.state.targets.studios.scheduleTime = value
    await h.actions.schedule('studios')
    expect(h.calls).toEqual([])
    expect(h.state.targets.studios).toMatchObject({ runState: 'error', message: 'automationScraper.messages.scheduleInPast' })
  })

  it('sends the local time as ISO and keeps the scheduled run', async () => {
    const reply = { id: 'run-9', status: 'pending', input: { target: 'studios', schedule: { runAt: 'R' } }, createdAt: 'C' }
    const h = harness(null, { schedule: reply })
    h.state.targets.studios.scheduleTime = '2026-12-16T09:30'
    await h.actions.schedule('studios')
    expect(h.calls).toEqual([`schedule:studios:${new Date(2026, 11, 16, 9, 30).toISOString()}`])
    expect(h.state.pendingAction).toBeNull()
    expect(h.state.targets.studios).toMatchObject({
      runState: 'success', message: 'automationScraper.messages.scheduled', latestRun: { id: 'run-9', status: 'pending', runAt: 'R' },
    })
  })

  it.each([
    ['its message', new Error('Could not schedule the scraper run.'), 'Could not schedule the scraper run.'],
    ['the fallback without one', new Error(' '), 'automationScraper.messages.scheduleFailed'],
  ])('reports a failed schedule with %s', async (_label, failure, message) => {
    const h = harness(null, { schedule: failure })
    h.state.targets.jobs_hitmarker.scheduleTime = '2026-12-16T09:30'
    await h.actions.schedule('jobs_hitmarker')
    expect(h.state.targets.jobs_hitmarker).toMatchObject({ runState: 'error', message, latestRun: undefined })
  })
})

describe('local date-time field values', () => {
  it.each([
    ['2026-12-16T09:30', new Date(2026, 11, 16, 9, 30)],
    ['2026-12-16T09:30:15', new Date(2026, 11, 16, 9, 30, 15)],
    [' 2026-12-16T09:30 ', new Date(2026, 11, 16, 9, 30)],
    ['2026-12-16T24:30', undefined],
    ['2026-13-01T10:00', undefined],
    ['2026-12-16T09:30Z', undefined],
    ['2026-12-16', undefined],
  ])('%s', (value, expected) => {
    expect(parseLocalDateTime(value)).toEqual(expected)
  })
})
