// The run detail page's rules: what of the followed run it shows, its figures, the execution timeline and the payloads.
import { isRecord } from '../../coerce'
import type { RunEvent } from '../../records/runs/runEvents'
import type { AutomationRun, RunError } from '../../records/runs/runRecord'

export interface RunDetailView {
  id: string
  status: string
  updatedAt: string
  progress: number | null
  screenshots: string[]
  input: Record<string, unknown> | null
  output: unknown
  error: string | RunError | null
}

/** The route's run id: the first value when repeated, trimmed. */
export function runIdFromParam(param: unknown): string {
  const value = Array.isArray(param) ? param[0] : param
  return typeof value === 'string' ? value.trim() : ''
}

/** The part of the run the page shows; nothing without an id, a status and an update time. */
export function runDetailView(run: AutomationRun | null): RunDetailView | undefined {
  if (!run || run.id === '' || run.updatedAt === '') return undefined
  return {
    id: run.id,
    status: run.status,
    updatedAt: run.updatedAt,
    progress: typeof run.progress === 'number' && Number.isFinite(run.progress) ? run.progress : null,
    screenshots: (run.screenshots ?? []).filter(item => typeof item === 'string'),
    input: isRecord(run.input) ? run.input : null,
    output: run.output,
    error: run.error,
  }
}

export const percentComplete = (progress: number | null) =>
  progress === null || !Number.isFinite(progress) ? 0 : Math.min(100, Math.max(0, Math.round(progress)))

/** The error as text: the text itself, or a run error's message; otherwise nothing. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error
  return isRecord(error) && typeof error.message === 'string' ? error.message : ''
}

export const inputFieldCount = (input: Record<string, unknown> | null) => (input ? Object.keys(input).length : undefined)

/** A payload as indented JSON, or nothing to show. */
export function payloadText(value: unknown): string | undefined {
  if (value === null || value === undefined) return undefined
  try {
    return JSON.stringify(value, null, 2)
  }
  catch {
    return undefined
  }
}

export interface TimelineEntry {
  key: string
  stage: string
  status: string
  message: string
  time: string
}

type Translate = (key: string) => string

const STEP_STATUSES = ['ok', 'error', 'skipped']

function eventEntry(event: RunEvent, t: Translate): TimelineEntry {
  const base = { key: `event-${event.sequence}`, time: event.timestamp }
  const failed = t('automation.runDetail.timeline.completedWithError')
  if (event.eventType === 'progress') {
    return { ...base, stage: t('automation.runDetail.timeline.progress'), status: event.status, message: event.message?.trim() || event.action }
  }
  if (event.eventType === 'result') {
    const message = event.result.success ? t('automation.runDetail.timeline.completed') : event.result.error || failed
    return { ...base, stage: t('automation.runDetail.timeline.result'), status: event.result.success ? 'success' : 'error', message }
  }
  return { ...base, stage: t('automation.runDetail.timeline.runnerError'), status: 'error', message: event.error.message || failed }
}

function outputSteps(output: unknown): Array<{ action: string, status: string, message?: string }> {
  if (!isRecord(output) || !Array.isArray(output.steps)) return []
  return output.steps.flatMap((step) => {
    if (!isRecord(step) || typeof step.action !== 'string' || step.action.trim() === '') return []
    if (typeof step.status !== 'string' || !STEP_STATUSES.includes(step.status)) return []
    const message = typeof step.message === 'string' && step.message.trim() !== '' ? step.message : undefined
    return [{ action: step.action, status: step.status, ...(message ? { message } : {}) }]
  })
}

/**
 * The execution timeline: the live events in sequence order; else the steps the output recorded; else the run's
 * status alone. Without a run there is nothing. `statusLabel` names a status.
 */
export function buildTimeline(view: RunDetailView | undefined, events: readonly RunEvent[], t: Translate, statusLabel: (status: string) => string): TimelineEntry[] {
  if (!view) return []
  if (events.length > 0) return [...events].sort((a, b) => a.sequence - b.sequence).map(event => eventEntry(event, t))
  const steps = outputSteps(view.output)
  if (steps.length > 0) {
    return steps.map((step, index) => ({
      key: `step-${index}`,
      stage: t('automation.runDetail.timeline.outputStep'),
      status: step.status === 'ok' ? 'success' : step.status === 'skipped' ? 'skipped' : 'error',
      message: step.message ?? step.action,
      time: view.updatedAt,
    }))
  }
  return [{ key: 'status', stage: t('automation.runDetail.timeline.runStatus'), status: view.status, message: statusLabel(view.status), time: view.updatedAt }]
}
