// The detail page's work on one letter: loading it into the form, Save (by hand and by autosave), Regenerate,
// Export, and keeping typing when the page is left or the window closes. Every unsaved change (the editor, the
// details card, Clear, Regenerate) is flushed before an export, a navigation or a close; a save's read-back is
// applied only when nothing was typed while it was out.
import { computed, ref } from 'vue'
import type { Autosave, AutosaveOptions, SaveOutcome } from '../../editor/autosave'
import { failureOutcome } from '../../editor/autosave'
import {
  DEFAULT_COVER_LETTER_TEMPLATE, generatedContent, readCoverLetterTemplate, type CoverLetter, type GenerationResult,
} from '../../records/coverLetters/coverLetterRecord'
import {
  COMPANY_MIN_LENGTH, contentToText, formFingerprint, hasUnsavedChanges, letterFormProblem, letterUpdateBody,
  POSITION_MIN_LENGTH, type LetterForm,
} from './letterContent'

export type LetterExportFormat = 'pdf' | 'docx'

export interface LetterEditorDeps {
  getCoverLetter: (id: string) => Promise<CoverLetter | undefined>
  updateCoverLetter: (id: string, body: Record<string, unknown>) => Promise<CoverLetter | undefined>
  generateCoverLetter: (body: Record<string, unknown>) => Promise<GenerationResult | undefined>
  exportDocument: (id: string, format: LetterExportFormat, template: string) => Promise<unknown>
  /** Builds the autosave over this session's save (the page binds it to the browser's timers). */
  createAutosave: (options: Omit<AutosaveOptions, 'timers'>) => Autosave
  /** Asks whether to leave although the latest changes could not be saved. */
  confirmDiscard: () => Promise<boolean>
  t: (key: string, values?: Record<string, unknown>) => string
  toastSuccess: (message: string) => void
  toastError: (message: string) => void
  /** A failure passed to the application's error capture. */
  reportFailure: (error: unknown) => void
}

const statusOf = (reason: unknown): number => {
  const status = (reason as { status?: unknown } | null)?.status
  return typeof status === 'number' ? status : 0
}

const messageOf = (reason: unknown, fallback: string) =>
  reason instanceof Error && reason.message.trim() !== '' ? reason.message : fallback

/** Whether the stored letter holds exactly what a save sent (else someone or something changed it meanwhile). */
function storedAsSent(stored: CoverLetter, sent: ReturnType<typeof letterUpdateBody>): boolean {
  return JSON.stringify({ company: stored.company, position: stored.position, template: stored.template, content: stored.content })
    === JSON.stringify(sent)
}

export const emptyLetterForm = (): LetterForm => ({ company: '', position: '', template: DEFAULT_COVER_LETTER_TEMPLATE, contentText: '' })

export function createLetterEditorSession(letterId: string, deps: LetterEditorDeps) {
  const { t } = deps
  const letter = ref<CoverLetter | null>(null)
  const form = ref<LetterForm>(emptyLetterForm())
  const lastSavedFingerprint = ref(formFingerprint(form.value))
  // The skeleton shows only until the first load has ended; later saves never unmount the editor.
  const loaded = ref(false)
  const regenerating = ref(false)
  const showRegenerateDialog = ref(false)
  const dirty = computed(() => hasUnsavedChanges(form.value, lastSavedFingerprint.value))
  // A manual Save confirms itself with a toast; autosave shows its state in the editor's status instead.
  let announceNextSave = false

  function apply(stored: CoverLetter) {
    letter.value = stored
    form.value = {
      company: stored.company, position: stored.position, template: readCoverLetterTemplate(stored.template),
      contentText: contentToText(stored.content),
    }
    lastSavedFingerprint.value = formFingerprint(form.value)
  }

  async function load() {
    try {
      if (letterId) {
        const stored = await deps.getCoverLetter(letterId)
        if (stored) apply(stored)
      }
    }
    catch {
      // The page shows no error state of its own: a failed first fetch leaves the form empty.
    }
    finally {
      loaded.value = true
    }
  }

  async function saveOnce(): Promise<SaveOutcome> {
    const announce = announceNextSave
    announceNextSave = false
    if (!letterId) return 'blocked'
    const problem = letterFormProblem(form.value)
    if (problem) {
      deps.toastError(problem === 'company'
        ? t('coverLetterDetailPage.toasts.companyTooShort', { count: COMPANY_MIN_LENGTH })
        : t('coverLetterDetailPage.toasts.positionTooShort', { count: POSITION_MIN_LENGTH }))
      return 'blocked'
    }
    const sent = formFingerprint(form.value)
    const sentBody = letterUpdateBody(form.value)
    let updated: CoverLetter | undefined
    try {
      updated = await deps.updateCoverLetter(letterId, sentBody)
    }
    catch (reason) {
      const outcome = failureOutcome(statusOf(reason))
      // A retried failure is announced once per run by the autosave; a refusal says why now.
      if (outcome === 'blocked') deps.toastError(messageOf(reason, t('apiErrors.coverLetters.saveFailed')))
      return outcome
    }
    if (!updated) return 'blocked'
    // The save has landed; a failed read-back keeps the answer of the save itself.
    const stored = await deps.getCoverLetter(letterId).catch(() => undefined) ?? updated
    letter.value = stored
    // Typed while the save was out: keep the newer text; the next autosave stores it. Unchanged and stored as sent
    // (spaces a paragraph ends with are not stored): keep it too, so the editor's caret stays where it is.
    if (formFingerprint(form.value) !== sent || storedAsSent(stored, sentBody)) lastSavedFingerprint.value = sent
    else apply(stored)
    if (announce) deps.toastSuccess(t('coverLetterDetailPage.toasts.saved'))
    return 'saved'
  }

  const autosave = deps.createAutosave({
    save: saveOnce,
    isDirty: () => dirty.value,
    onFirstFailure: () => deps.toastError(t('apiErrors.coverLetters.saveFailed')),
  })

  /** Header "Save" and "Save Changes". */
  function save(): Promise<SaveOutcome> {
    announceNextSave = true
    return autosave.saveNow()
  }

  function clearContent() {
    form.value = { ...form.value, contentText: '' }
  }

  async function regenerate() {
    if (regenerating.value) return
    // Typing is stored first, and the editor is read-only while the new draft is out.
    regenerating.value = true
    let result: GenerationResult | undefined
    try {
      await autosave.flush()
      result = await deps.generateCoverLetter({
        company: form.value.company.trim(), position: form.value.position.trim(), template: form.value.template, save: false,
      })
    }
    catch (reason) {
      deps.reportFailure(reason)
      return
    }
    finally {
      regenerating.value = false
    }
    showRegenerateDialog.value = false
    if (!result) return
    const content = generatedContent(result)
    const text = content ? contentToText(content) : ''
    if (text === '') {
      deps.toastError(t('coverLetterDetailPage.toasts.noContent'))
      return
    }
    form.value = { ...form.value, contentText: text }
    deps.toastSuccess(t('coverLetterDetailPage.toasts.regenerated'))
  }

  async function exportAs(format: LetterExportFormat) {
    if (!letterId) return
    // Nothing is exported while changes stay unsaved; the failed save has said why.
    if (!await autosave.flush()) return
    try {
      await deps.exportDocument(letterId, format, form.value.template)
      deps.toastSuccess(t('coverLetterDetailPage.toasts.exported'))
    }
    catch (reason) {
      deps.toastError(messageOf(reason, t('coverLetterDetailPage.toasts.exportFailed')))
    }
  }

  /** Route leave: true when the page may go (everything stored, or the user chose to discard). */
  async function mayLeave(): Promise<boolean> {
    if (await autosave.flush()) return true
    return deps.confirmDiscard()
  }

  // The host retries a refused close every 100 ms: one flush at a time, not one per attempt.
  let unloadFlush: Promise<boolean> | null = null

  /** `beforeunload`: starts storing and says whether to object (a change unsaved or a save still out). */
  function objectsToUnload(): boolean {
    const objects = dirty.value || autosave.saving.value
    if (objects && !unloadFlush) unloadFlush = autosave.flush().finally(() => { unloadFlush = null })
    return objects
  }

  return {
    letter, form, lastSavedFingerprint, loaded, regenerating, showRegenerateDialog, dirty, autosave,
    load, save, clearContent, regenerate, exportAs, mayLeave, objectsToUnload,
    edited: () => autosave.edited(),
    dispose: () => autosave.dispose(),
  }
}

export type LetterEditorSession = ReturnType<typeof createLetterEditorSession>
