// What the chat page derives from the context and the composer's keys: the labels and chips, when Enter sends, and
// when the log sticks to its end.
import type { ChatContext } from '~/utils/chatContext'

type Translate = (key: string, values?: Record<string, unknown>, plural?: number) => string

export interface ContextSummary {
  domainLabel: string
  /** The focused entity's label, else its id; undefined without a focus. */
  entityLabel?: string
  chips: string[]
}

const COUNT_CHIPS: ReadonlyArray<[keyof ChatContext['state'], string]> = [
  ['resumeCount', 'aiChatCommon.chips.resumes'],
  ['jobCount', 'aiChatCommon.chips.jobs'],
  ['studioCount', 'aiChatCommon.chips.studios'],
  ['interviewSessionCount', 'aiChatCommon.chips.sessions'],
  ['portfolioProjectCount', 'aiChatCommon.chips.projects'],
]

/** The domain's label, the focus, and the chips: the entity first, then one per non-zero count. */
export function contextSummary(context: ChatContext, t: Translate): ContextSummary {
  const domainLabel = t(`aiChatCommon.domains.${context.domain}`)
  const chips: string[] = []
  let entityLabel: string | undefined
  if (context.entity) {
    entityLabel = context.entity.label || context.entity.id
    chips.push(t('aiChatCommon.entityChip', { type: t(`aiChatCommon.entityTypes.${context.entity.type}`), entity: entityLabel }))
  }
  for (const [field, key] of COUNT_CHIPS) {
    const count = Number(context.state[field])
    if (count > 0) chips.push(t(key, { count }, count))
  }
  return entityLabel === undefined ? { domainLabel, chips } : { domainLabel, entityLabel, chips }
}

export interface ComposerKey {
  key: string
  shiftKey: boolean
  isComposing: boolean
  /** 229 is what browsers report for a key that an input method is still composing. */
  keyCode?: number
}

/** Enter without Shift sends, Shift+Enter adds a line; nothing happens while an input method composes text. */
export function composerKeyAction(event: ComposerKey): 'send' | 'newline' | 'none' {
  if (event.key !== 'Enter' || event.isComposing || event.keyCode === 229) return 'none'
  return event.shiftKey ? 'newline' : 'send'
}

export const STICK_TO_BOTTOM_PX = 96

export function isNearBottom(scroller: { scrollHeight: number, scrollTop: number, clientHeight: number }): boolean {
  return scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight <= STICK_TO_BOTTOM_PX
}
