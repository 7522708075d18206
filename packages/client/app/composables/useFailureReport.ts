// How a failure that leaves the page running reaches the user and the log: an error toast with its text and an
// error diagnostic with its cause. Nuxt's own capture (`vueApp.config.errorHandler`) is cleared once the app has
// mounted, and where it still runs it would swap the page for the error page, which a failed search must not do.
import { emitDiagnostic } from '~/utils/diagnostics'
import { useToast } from './useToast'

export function useFailureReport() {
  const toast = useToast()
  return (scope: string, error: Error) => {
    toast.error(error.message)
    emitDiagnostic(scope, 'error', error.message, error.cause)
  }
}
