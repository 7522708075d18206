// How a live run event changes a run record: once for the run stream (the detail page follows one run), once for the
// history list (each live row follows its run). Both return a new record; neither touches the one they are given.
import type { RunErrorEvent, RunEvent, RunProgressEvent, RunResultEvent } from '../../records/runs/runEvents'
import type { AutomationRun, RunStatus } from '../../records/runs/runRecord'

const clampPercent = (value: number) => Math.min(100, Math.max(0, Math.round(value)))

/** Step and total from the event when given, else the run's; the percentage when both are known. */
function stepsAfter(run: AutomationRun, event: RunProgressEvent) {
  const currentStep = event.step ?? run.currentStep
  const totalSteps = event.totalSteps ?? run.totalSteps
  const computed = currentStep !== null && totalSteps !== null && totalSteps > 0
    ? clampPercent((currentStep / totalSteps) * 100)
    : undefined
  return { currentStep, totalSteps, computed }
}

// A progress `success` is a step that went well, not the end of the run: the `result` event ends it.
const STREAM_STATUS: Record<RunProgressEvent['status'], RunStatus> = {
  pending: 'pending', running: 'running', success: 'running', error: 'error', cancelled: 'cancelled',
}

function applyResult(run: AutomationRun, event: RunResultEvent, keepScreenshots: boolean): AutomationRun {
  const { result } = event
  const steps = result.steps.length
  return {
    ...run,
    status: result.success ? 'success' : 'error',
    output: { ...result },
    error: result.success ? null : result.error,
    ...(!keepScreenshots && result.screenshots.length > 0 ? { screenshots: [...result.screenshots] } : {}),
    progress: 100,
    currentStep: steps,
    totalSteps: steps,
    completedAt: event.timestamp,
    updatedAt: event.timestamp,
  }
}

function applyError(run: AutomationRun, event: RunErrorEvent): AutomationRun {
  return { ...run, status: 'error', error: { ...event.error }, completedAt: event.timestamp, updatedAt: event.timestamp }
}

/** The run as the detail page follows it. */
export function applyStreamEvent(run: AutomationRun, event: RunEvent): AutomationRun {
  if (event.eventType === 'result') return applyResult(run, event, false)
  if (event.eventType === 'error') return applyError(run, event)
  const { currentStep, totalSteps, computed } = stepsAfter(run, event)
  const mapped = STREAM_STATUS[event.status]
  return {
    ...run,
    currentStep,
    totalSteps,
    progress: computed ?? run.progress,
    // A late `pending` (a replayed first event) never moves a started run back.
    status: run.status === 'running' && mapped === 'pending' ? 'running' : mapped,
    updatedAt: event.timestamp,
  }
}

/**
 * The run as a history row follows it. The percentage follows the steps whenever they are known (a row that kept its
 * first percentage would freeze at it); otherwise the row keeps what it had, or 0.
 */
export function applyListEvent(run: AutomationRun, event: RunEvent): AutomationRun {
  if (event.eventType === 'result') return applyResult(run, event, true)
  if (event.eventType === 'error') return applyError(run, event)
  const { currentStep, totalSteps, computed } = stepsAfter(run, event)
  const kept = run.progress !== null && Number.isFinite(run.progress) ? run.progress : 0
  return { ...run, currentStep, totalSteps, progress: computed ?? kept, status: event.status, updatedAt: event.timestamp }
}
