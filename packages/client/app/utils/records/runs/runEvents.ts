// Versioned run events of the automation channel (protocol 1.0), validated before anything reads them.
import { z } from '../../zod'
import { RUN_ERROR_CODES } from './runErrorCodes'

// Lengths are tested after trimming, except where the stack's own texts must be shown exactly as sent.
const trimmedText = (min: number, max: number) => z.string().trim().min(min).max(max)
const exactText = (min: number, max: number) => z.string().min(min).max(max)
const count = z.number().int().min(0)

const eventBase = {
  protocolVersion: z.literal('1.0'),
  runId: trimmedText(8, 128),
  sequence: count,
  timestamp: z.string().trim().min(1).refine(text => !Number.isNaN(Date.parse(text)), 'not a date'),
}


const progressEvent = z.object({
  ...eventBase,
  eventType: z.literal('progress'),
  action: trimmedText(1, 200),
  status: z.enum(['pending', 'running', 'success', 'error', 'cancelled']),
  message: trimmedText(1, 2000).optional(),
  step: count.optional(),
  totalSteps: z.number().int().min(1).optional(),
})

const resultEvent = z.object({
  ...eventBase,
  eventType: z.literal('result'),
  result: z.object({
    success: z.boolean(),
    error: trimmedText(1, 2000).nullable().default(null),
    screenshots: z.array(trimmedText(1, 2000)).default([]),
    artifacts: z.array(z.object({
      id: trimmedText(1, 120),
      kind: z.enum(['screenshot', 'trace', 'document', 'log']),
      path: trimmedText(1, 2000),
      label: trimmedText(1, 200).optional(),
      mimeType: trimmedText(1, 120).optional(),
    })).default([]),
    steps: z.array(z.object({
      action: trimmedText(1, 200),
      status: z.enum(['ok', 'error', 'skipped']),
      message: trimmedText(1, 2000).optional(),
    })).default([]),
  }),
})

const errorEvent = z.object({
  ...eventBase,
  eventType: z.literal('error'),
  error: z.object({
    code: z.enum(RUN_ERROR_CODES),
    message: exactText(1, 2000),
    details: z.record(z.string(), z.json()).optional(),
    source: exactText(1, 200).optional(),
  }),
})

export const runEventSchema = z.discriminatedUnion('eventType', [progressEvent, resultEvent, errorEvent])
export type RunEvent = z.infer<typeof runEventSchema>
export type RunProgressEvent = z.infer<typeof progressEvent>
export type RunResultEvent = z.infer<typeof resultEvent>
export type RunErrorEvent = z.infer<typeof errorEvent>

/** The validated event, or undefined for anything that breaks the protocol. */
export function readRunEvent(value: unknown): RunEvent | undefined {
  const parsed = runEventSchema.safeParse(value)
  return parsed.success ? parsed.data : undefined
}
