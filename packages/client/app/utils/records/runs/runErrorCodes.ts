// The codes a run error carries, apart from the event schema: pages that only read run records do without the
// schema library.
export const RUN_ERROR_CODES = [
  'AUTOMATION_RUNTIME_ERROR', 'AUTOMATION_TIMEOUT', 'AUTOMATION_CANCELLED', 'SCRIPT_PROTOCOL_ERROR', 'SCRIPT_OUTPUT_INVALID',
  'OUTPUT_PERSISTENCE_ERROR', 'OUTPUT_VALIDATION_ERROR', 'NETWORK_ERROR', 'UNKNOWN_ERROR',
] as const
