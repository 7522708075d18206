// The error codes a run or a run event may carry. Apart from the event schema, so readers of run records do not load
// the schema library with them.
export const RUN_ERROR_CODES = [
  'AUTOMATION_RUNTIME_ERROR', 'AUTOMATION_TIMEOUT', 'AUTOMATION_CANCELLED', 'SCRIPT_PROTOCOL_ERROR', 'SCRIPT_OUTPUT_INVALID',
  'OUTPUT_PERSISTENCE_ERROR', 'OUTPUT_VALIDATION_ERROR', 'NETWORK_ERROR', 'UNKNOWN_ERROR',
] as const
