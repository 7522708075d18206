// Deep merge of plain records: records merge key by key, anything else (lists included) replaces.
import { isRecord, type JsonRecord } from './coerce'

export function deepMerge<T extends JsonRecord = JsonRecord>(...fragments: unknown[]): T {
  const result: JsonRecord = {}
  for (const fragment of fragments) {
    if (!isRecord(fragment)) continue
    for (const [key, value] of Object.entries(fragment)) {
      const current = result[key]
      result[key] = isRecord(value) ? deepMerge(isRecord(current) ? current : {}, value) : value
    }
  }
  return result as T
}
