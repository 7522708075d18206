// The suggested prompts of the chat page, from the focused entity and the domain of the current context.
import type { ChatDomain, ChatEntity, ChatEntityType } from './chatContext'

const ENTITY_PROMPT_KEYS: Record<ChatEntityType, string> = {
  job: 'aiChatCommon.prompts.entity.job',
  resume: 'aiChatCommon.prompts.entity.resume',
  studio: 'aiChatCommon.prompts.entity.studio',
  interview_session: 'aiChatCommon.prompts.entity.interviewSession',
  automation_run: 'aiChatCommon.prompts.entity.automationRun',
}

const DOMAIN_PROMPT_KEYS: Record<ChatDomain, string> = {
  resume: 'aiChatCommon.prompts.domain.resume',
  job_search: 'aiChatCommon.prompts.domain.jobSearch',
  interview: 'aiChatCommon.prompts.domain.interview',
  portfolio: 'aiChatCommon.prompts.domain.portfolio',
  skills: 'aiChatCommon.prompts.domain.skills',
  automation: 'aiChatCommon.prompts.domain.automation',
  general: 'aiChatCommon.prompts.domain.general',
}

type Translate = (key: string, values?: Record<string, unknown>) => string

/**
 * Focused coaching and the entity's prompt (with an entity), the domain's prompt, then the general one; the target
 * is the entity's label, else the domain's label. Duplicates are dropped, the first kept.
 */
export function suggestedPrompts(domain: ChatDomain, entity: ChatEntity | undefined, domainLabel: string, t: Translate): string[] {
  const target = entity?.label?.trim() || domainLabel
  const prompts: string[] = []
  if (entity) {
    prompts.push(t('aiChatCommon.prompts.focused', { target }))
    prompts.push(t(ENTITY_PROMPT_KEYS[entity.type], { target }))
  }
  prompts.push(t(DOMAIN_PROMPT_KEYS[domain], { target }))
  prompts.push(t('aiChatCommon.prompts.general'))
  return [...new Set(prompts)]
}
