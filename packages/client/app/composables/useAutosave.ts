// The autosave state machine (`utils/editor/autosave.ts`) bound to the browser's timers and to the calling
// component: no timer fires after it unmounts.
import { getCurrentInstance, onBeforeUnmount } from 'vue'
import { createAutosave, type AutosaveOptions, type AutosaveTimers } from '~/utils/editor/autosave'

export const browserTimers: AutosaveTimers = {
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: handle => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
}

export function useAutosave(options: Omit<AutosaveOptions, 'timers'> & { timers?: AutosaveTimers }) {
  const autosave = createAutosave({ ...options, timers: options.timers ?? browserTimers })
  if (getCurrentInstance()) onBeforeUnmount(() => autosave.dispose())
  return autosave
}
