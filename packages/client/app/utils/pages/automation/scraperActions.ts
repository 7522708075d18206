// Running and scheduling a scrape target from the scraper page. The calls come in as dependencies, so the flows run
// the same against the stack and in tests. Run and schedule failures stay in the target's card (never a toast);
// the direct scraper call, the reloads and the XP award are best-effort and fail silently.
import { getErrorMessage } from '../../errorMessage'
import { readScrapeRunSummary, scrapeFailureMessage, scrapeRunFailed } from './scrapeRun'
import type { ScraperPageState } from './scraperPage'
import type { ScrapeTarget } from '../../records/runs/capabilityAudit'
import { scrapeRewardAction, scrapeTargetKind } from './scrapeTargets'

export interface ScraperActionDeps {
  triggerScrape: (body: { target: ScrapeTarget }) => Promise<unknown>
  scheduleScrape: (body: { target: ScrapeTarget, runAt: string }) => Promise<unknown>
  /** The target's direct scraper endpoint; its outcome is ignored. */
  callDirectScraper: (target: ScrapeTarget) => Promise<unknown>
  reloadJobs: () => Promise<unknown>
  reloadCapabilities: () => Promise<unknown>
  awardForAction: (action: 'scraperStudios' | 'scraperJobs') => Promise<{ amount: number, awarded: boolean }>
  toastSuccess: (text: string) => void
  t: (key: string, values?: Record<string, unknown>) => string
  now?: () => number
}

const ignoreFailure = (call: () => Promise<unknown>) => call().catch(() => undefined)

const LOCAL_DATE_TIME = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/

/** The value of a date-and-time field as a local time; anything else (or a date that does not exist) is none. */
export function parseLocalDateTime(value: string): Date | undefined {
  const match = LOCAL_DATE_TIME.exec(value.trim())
  if (!match) return undefined
  const [year, month, day, hour, minute, second] = match.slice(1).map(part => Number(part ?? 0)) as [number, number, number, number, number, number]
  const date = new Date(year, month - 1, day, hour, minute, second)
  // Date rolls 31 April over into May: a date that reads back differently was not a real one.
  const real = date.getFullYear() === year && date.getMonth() === month - 1 && date.getDate() === day
    && date.getHours() === hour && date.getMinutes() === minute
  return real ? date : undefined
}

export function createScraperActions(state: ScraperPageState, deps: ScraperActionDeps) {
  const { t } = deps
  const now = deps.now ?? Date.now

  async function run(target: ScrapeTarget): Promise<void> {
    if (state.pendingAction !== null) return
    const kind = scrapeTargetKind(target)
    const failureText = t(`automationScraper.messages.${kind}Failed`)
    const card = state.targets[target]
    card.runState = 'running'
    card.message = ''
    card.latestRun = undefined
    state.pendingAction = `${target}-run`

    let reply: unknown
    try {
      reply = await deps.triggerScrape({ target })
    }
    catch (failure) {
      card.runState = 'error'
      card.message = getErrorMessage(failure, failureText)
      return
    }
    finally {
      state.pendingAction = null
    }

    await ignoreFailure(() => deps.callDirectScraper(target))
    await Promise.all([
      kind === 'jobs' ? ignoreFailure(deps.reloadJobs) : undefined,
      ignoreFailure(deps.reloadCapabilities),
    ])

    const failed = scrapeRunFailed(reply)
    let xp = 0
    if (!failed) {
      const award = await deps.awardForAction(scrapeRewardAction(target)).catch(() => undefined)
      if (award?.awarded) xp = award.amount
    }

    const summary = readScrapeRunSummary(reply)
    card.lastRunAt = summary.finishedAt
    card.latestRun = summary
    if (failed) {
      card.runState = 'error'
      card.message = scrapeFailureMessage(reply, failureText)
      return
    }
    card.runState = 'success'
    card.message = xp > 0
      ? t(`automationScraper.messages.${kind}CompletedWithXp`, { xp })
      : t(`automationScraper.messages.${kind}Completed`)
    if (xp > 0) deps.toastSuccess(t(`automationScraper.toasts.${kind}Complete`, { xp }))
  }

  async function schedule(target: ScrapeTarget): Promise<void> {
    if (state.pendingAction !== null) return
    const card = state.targets[target]
    const when = parseLocalDateTime(card.scheduleTime)
    if (!when || when.getTime() <= now()) {
      card.runState = 'error'
      card.message = t('automationScraper.messages.scheduleInPast')
      return
    }
    state.pendingAction = `${target}-schedule`
    card.latestRun = undefined
    try {
      const reply = await deps.scheduleScrape({ target, runAt: when.toISOString() })
      card.runState = 'success'
      card.message = t('automationScraper.messages.scheduled')
      card.latestRun = readScrapeRunSummary(reply)
    }
    catch (failure) {
      card.runState = 'error'
      card.message = getErrorMessage(failure, t('automationScraper.messages.scheduleFailed'))
    }
    finally {
      state.pendingAction = null
    }
  }

  return { run, schedule }
}
