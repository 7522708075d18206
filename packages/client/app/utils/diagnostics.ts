// The client writes nothing to the console; diagnostics go out as `tullyforge:diagnostic` window events.

export type DiagnosticLevel = 'debug' | 'info' | 'warn' | 'error'

export interface DiagnosticRecord {
  scope: string
  level: DiagnosticLevel
  values: unknown[]
  timestamp: number
}

export const DIAGNOSTIC_EVENT = 'tullyforge:diagnostic'

export function emitDiagnostic(scope: string, level: DiagnosticLevel, ...values: unknown[]): DiagnosticRecord {
  const record: DiagnosticRecord = { scope, level, values, timestamp: Date.now() }
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(DIAGNOSTIC_EVENT, { detail: record }))
  return record
}
