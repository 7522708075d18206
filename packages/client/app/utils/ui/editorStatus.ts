// The status an editor's toolbar shows in place of its dirty/saved badge, built from an autosave's state.
import type { AutosaveState } from '../editor/autosave'

export interface EditorStatus {
  label: string
  tone: 'neutral' | 'warning' | 'error' | 'success'
  /** A button beside the badge ("Retry now"). */
  actionLabel?: string
}

/**
 * The badge for an autosave state; nothing where the toolbar's own dirty/saved labels say it (idle, pending,
 * saved while the form is clean or dirty).
 */
export function autosaveStatus(
  state: AutosaveState,
  dirty: boolean,
  retryInSeconds: number,
  t: (key: string, values?: Record<string, unknown>) => string,
): EditorStatus | undefined {
  switch (state) {
    case 'saving':
      return { label: t('editor.status.saving'), tone: 'neutral' }
    case 'retrying':
      return { label: t('editor.status.retrying', { seconds: retryInSeconds }), tone: 'error', actionLabel: t('editor.status.retryNow') }
    case 'blocked':
      return dirty ? { label: t('editor.status.notSaved'), tone: 'error', actionLabel: t('editor.status.retryNow') } : undefined
    case 'pending':
      return { label: t('editor.status.unsaved'), tone: 'warning' }
    case 'saved':
      return dirty ? { label: t('editor.status.unsaved'), tone: 'warning' } : { label: t('editor.status.saved'), tone: 'success' }
    default:
      return undefined
  }
}
