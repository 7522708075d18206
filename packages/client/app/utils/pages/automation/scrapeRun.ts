// Reading the run a scrape answers with: whether it failed, the message it leaves under the run button, and the few
// members the scraper page keeps of it (the latest-run notice and its link).
import { asString, isRecord } from '../../coerce'

const MAX_MESSAGE = 1000

const nonBlank = (value: unknown): string | undefined => {
  const text = asString(value)?.trim()
  return text ? text.slice(0, MAX_MESSAGE) : undefined
}

/** The output's error and every non-blank entry of its error list, trimmed, in that order. */
export function outputErrorMessages(output: unknown): string[] {
  if (!isRecord(output)) return []
  const listed = Array.isArray(output.errors) ? output.errors.map(nonBlank) : []
  return [nonBlank(output.error), ...listed].filter(message => message !== undefined)
}

/**
 * A run failed when it was aborted, timed out or exited non-zero. Otherwise error messages make it a failure only
 * when it brought nothing in: no numeric count at all, or both counts 0 (a missing one counting as 0). A scrape that
 * stored listings despite a few page errors is a success.
 */
export function scrapeRunFailed(run: unknown): boolean {
  if (!isRecord(run)) return true
  if (run.aborted === true || run.timedOut === true) return true
  if (typeof run.exitCode === 'number' && run.exitCode !== 0) return true
  const output = isRecord(run.output) ? run.output : {}
  if (outputErrorMessages(output).length === 0) return false
  const scraped = typeof output.scraped === 'number' ? output.scraped : undefined
  const upserted = typeof output.upserted === 'number' ? output.upserted : undefined
  if (scraped === undefined && upserted === undefined) return true
  return (scraped ?? 0) === 0 && (upserted ?? 0) === 0
}

/** What a failed run says: its first output error, else its own error text, else the caller's failure text. */
export function scrapeFailureMessage(run: unknown, failureText: string): string {
  if (!isRecord(run)) return failureText
  return outputErrorMessages(run.output)[0] ?? nonBlank(run.error) ?? failureText
}

/** The members of a returned run the scraper page keeps. */
export interface ScrapeRunSummary {
  id?: string
  status?: string
  createdAt?: string
  /** `completedAt`, else `updatedAt`. */
  finishedAt?: string
  /** The `runAt` of a scheduled run's input. */
  runAt?: string
}

export function readScrapeRunSummary(run: unknown): ScrapeRunSummary {
  if (!isRecord(run)) return {}
  const schedule = isRecord(run.input) && isRecord(run.input.schedule) ? run.input.schedule : {}
  return {
    id: nonBlank(run.id),
    status: nonBlank(run.status),
    createdAt: nonBlank(run.createdAt),
    finishedAt: nonBlank(run.completedAt) ?? nonBlank(run.updatedAt),
    runAt: nonBlank(schedule.runAt),
  }
}

export type LatestRunNotice =
  | { kind: 'scheduled', at: string | undefined }
  | { kind: 'lastRun', at: string }
  | { kind: 'notRunYet' }

/** The latest-run title: when a scheduled run will start, else when the target last finished a run. */
export function latestRunNotice(latest: ScrapeRunSummary | undefined, lastRunAt: string | undefined): LatestRunNotice {
  if (latest?.status === 'pending') return { kind: 'scheduled', at: latest.runAt ?? latest.createdAt }
  return lastRunAt ? { kind: 'lastRun', at: lastRunAt } : { kind: 'notRunYet' }
}
