// Catalogue keys of the run labels every automation page shows (the `automation` page catalogue).
import { RUN_STATUSES, RUN_TYPES } from './runRecord'

/** A run or step status label; a status the catalogue does not know is shown as sent. */
export function runStatusLabel(t: (key: string) => string, status: string): string {
  return (RUN_STATUSES as readonly string[]).includes(status) || status === 'skipped' ? t(`automation.status.${status}`) : status
}

export function runTypeLabel(t: (key: string) => string, type: string): string {
  return (RUN_TYPES as readonly string[]).includes(type) ? t(`automation.types.${type}`) : type
}
