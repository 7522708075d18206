import { describe, expect, it } from 'vitest'
import { suggestedPrompts } from '~/utils/chatPrompts'
import { testI18n } from '../components/support/i18n'

const { t } = testI18n().global
const translate = (key: string, values?: Record<string, unknown>) => t(key, values ?? {})

describe('suggested prompts', () => {
  it.each([
    ['general', undefined, 'General', ['What should I focus on next in my job search?']],
    ['resume', undefined, 'Resume', ['How can I improve this resume for Resume?', 'What should I focus on next in my job search?']],
    ['job_search', { type: 'job', id: 'j-1', label: 'Tools Programmer at Northwind' }, 'Jobs', [
      'Give me focused coaching for Tools Programmer at Northwind.',
      'Summarize the fit and next steps for Tools Programmer at Northwind.',
      'How should I approach this role at Tools Programmer at Northwind?',
      'What should I focus on next in my job search?',
    ]],
    // Without a label the target is the domain's label, never the bare id.
    ['automation', { type: 'automation_run', id: 'run-1' }, 'Automation', [
      'Give me focused coaching for Automation.',
      'Explain what happened in Automation and what to fix next.',
      'How can I optimize this automation flow for Automation?',
      'What should I focus on next in my job search?',
    ]],
    ['general', { type: 'studio', id: 's-1', label: 'Blue Harbor' }, 'General', [
      'Give me focused coaching for Blue Harbor.',
      'Coach me on how to approach Blue Harbor.',
      'What should I focus on next in my job search?',
    ]],
  ] as const)('%s with %j', (domain, entity, label, expected) => {
    expect(suggestedPrompts(domain, entity, label, translate)).toEqual(expected)
  })
})
