// The editor's work on the selected résumé: loading it into the form, saving, AI enhance, score and export.
// Every failure shows one error toast and leaves the page as it was. Export and AI Enhance work on the stored
// résumé, so with unsaved edits they first ask; a failed load returns to the library rather than leaving another
// résumé's form under the new id.
import { computed, ref } from 'vue'
import type { AtsCheck } from '../../records/resumes/resumeAnswers'
import type { Resume } from '../../records/resumes/resumeRecord'
import { emptyResumeForm, formToUpdateBody, resumeToForm, type ResumeEditorForm } from './resumeForm'
import { resumeSaveProblem } from './resumeSaveCheck'

export type ExportFormat = 'pdf' | 'docx'
export type PendingAction = { kind: 'export', format: ExportFormat } | { kind: 'enhance' }

export const ENHANCEMENT_STEP_COUNT = 3
export const ENHANCEMENT_STEP_MS = 900

export interface ResumeEditorDeps {
  getResume: (id: string) => Promise<Resume>
  updateResume: (id: string, body: Record<string, unknown>) => Promise<Resume>
  aiEnhance: (id: string) => Promise<Resume>
  aiScore: (id: string) => Promise<unknown>
  analyzeResume: (id: string) => Promise<unknown>
  exportResume: (id: string, template: string, format: ExportFormat) => Promise<unknown>
  checkExport: (id: string, template: string) => Promise<AtsCheck | undefined>
  /** The XP a pipeline reward granted now, or nothing. */
  reward: (action: 'resumeSave' | 'resumeEnhance') => Promise<number | undefined>
  t: (key: string, values?: Record<string, unknown>) => string
  toastSuccess: (message: string) => void
  toastError: (message: string) => void
  /** Starts the enhancement steps' timer; returns its stop. */
  startTimer: (tick: () => void, ms: number) => () => void
}

const messageOf = (reason: unknown, fallback: string) =>
  reason instanceof Error && reason.message.trim() !== '' ? reason.message : fallback

export function createResumeEditorSession(deps: ResumeEditorDeps) {
  const { t } = deps
  const selectedId = ref<string | null>(null)
  const form = ref<ResumeEditorForm>(emptyResumeForm())
  // The update body of what is stored; the form differs from it while there are unsaved edits.
  const savedBody = ref('')
  const enhancing = ref(false)
  const scoring = ref(false)
  const stepIndex = ref(0)
  const atsCheck = ref<AtsCheck>()
  const pendingAction = ref<PendingAction | null>(null)

  const bodyText = () => JSON.stringify(formToUpdateBody(form.value))
  const dirty = computed(() => selectedId.value !== null && bodyText() !== savedBody.value)

  function loadForm(resume: Resume) {
    form.value = resumeToForm(resume)
    savedBody.value = bodyText()
    atsCheck.value = undefined
  }

  async function select(id: string) {
    selectedId.value = id
    try {
      const resume = await deps.getResume(id)
      if (selectedId.value === id) loadForm(resume)
    }
    catch (reason) {
      if (selectedId.value === id) selectedId.value = null
      deps.toastError(messageOf(reason, t('apiErrors.resumes.fetchFailed')))
    }
  }

  function clearSelection() {
    selectedId.value = null
    atsCheck.value = undefined
    pendingAction.value = null
  }

  async function save(): Promise<boolean> {
    const id = selectedId.value
    if (!id) return false
    const problem = resumeSaveProblem(form.value)
    if (problem) {
      deps.toastError(t(problem))
      return false
    }
    const body = formToUpdateBody(form.value)
    try {
      await deps.updateResume(id, body)
    }
    catch (reason) {
      deps.toastError(messageOf(reason, t('resumePage.toasts.saveFailed')))
      return false
    }
    savedBody.value = JSON.stringify(body)
    const xp = await deps.reward('resumeSave')
    deps.toastSuccess(xp ? t('resumePage.toasts.savedXp', { xp }) : t('resumePage.toasts.saved'))
    return true
  }

  async function enhance() {
    const id = selectedId.value
    if (!id || enhancing.value) return
    enhancing.value = true
    stepIndex.value = 0
    const stop = deps.startTimer(() => {
      stepIndex.value = Math.min(stepIndex.value + 1, ENHANCEMENT_STEP_COUNT - 1)
    }, ENHANCEMENT_STEP_MS)
    try {
      const enhanced = await deps.aiEnhance(id)
      if (selectedId.value === id) loadForm(enhanced)
      const xp = await deps.reward('resumeEnhance')
      deps.toastSuccess(xp ? t('resumePage.toasts.enhancedXp', { xp }) : t('resumePage.toasts.enhanced'))
    }
    catch (reason) {
      deps.toastError(messageOf(reason, t('apiErrors.resumes.enhanceFailed')))
    }
    finally {
      stop()
      stepIndex.value = 0
      enhancing.value = false
    }
  }

  async function score() {
    const id = selectedId.value
    if (!id || scoring.value) return
    scoring.value = true
    try {
      await deps.aiScore(id)
      // The analysis only stores the result for later; its failure is not the score's.
      await deps.analyzeResume(id).catch(() => undefined)
      deps.toastSuccess(t('resumePage.toasts.scored'))
    }
    catch (reason) {
      deps.toastError(messageOf(reason, t('apiErrors.resumes.scoreFailed')))
    }
    finally {
      scoring.value = false
    }
  }

  async function exportAs(format: ExportFormat) {
    const id = selectedId.value
    if (!id) return
    const template = form.value.template
    try {
      await deps.exportResume(id, template, format)
    }
    catch (reason) {
      deps.toastError(messageOf(reason, t('resumePage.toasts.exportFailed')))
      return
    }
    deps.toastSuccess(t('resumePage.toasts.exported'))
    if (format === 'pdf') atsCheck.value = await deps.checkExport(id, template).catch(() => undefined)
  }

  const run = (action: PendingAction) => (action.kind === 'export' ? exportAs(action.format) : enhance())

  /** Runs the action now, or, with unsaved edits, holds it until the user chooses. */
  async function request(action: PendingAction) {
    if (dirty.value) pendingAction.value = action
    else await run(action)
  }

  function takePending(): PendingAction | null {
    const action = pendingAction.value
    pendingAction.value = null
    return action
  }

  async function saveAndContinue() {
    const action = takePending()
    if (action && await save()) await run(action)
  }

  async function continueWithoutSaving() {
    const action = takePending()
    if (action) await run(action)
  }

  return {
    selectedId, form, dirty, enhancing, scoring, stepIndex, atsCheck, pendingAction,
    select, clearSelection, save, enhance, score, exportAs, request, saveAndContinue, continueWithoutSaving,
    dismissPending: () => { pendingAction.value = null },
  }
}

export type ResumeEditorSession = ReturnType<typeof createResumeEditorSession>
