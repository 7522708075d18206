import { describe, expect, it } from 'vitest'
import { buildChatContext } from '~/utils/chatContext'
import { composerKeyAction, contextSummary, isNearBottom } from '~/utils/pages/ai/chatPage'
import { testI18n } from '../../../components/support/i18n'

const { t } = testI18n().global
const translate = (key: string, values?: Record<string, unknown>, plural?: number) =>
  (plural === undefined ? t(key, values ?? {}) : t(key, values ?? {}, plural))

describe('context summary', () => {
  it.each([
    ['/jobs/j-1', { id: 'j-1' }, { jobs: [{ id: 'j-1', title: 'Animator', company: 'Northwind' }], resumes: [{}, {}] },
      { domainLabel: 'Jobs', entityLabel: 'Animator at Northwind', chips: ['Job: Animator at Northwind', '2 resumes', '1 tracked job'] }],
    ['/automation/runs/run-1', { id: 'run-1' }, { interviewSessions: [{}], portfolioProjects: [{}, {}, {}], currentStudio: { id: 's' } },
      { domainLabel: 'Automation', entityLabel: 'run-1', chips: ['Automation: run-1', '1 studio', '1 session', '3 projects'] }],
    ['/ai/chat', {}, {}, { domainLabel: 'General', chips: [] }],
  ])('%s', (path, params, state, expected) => {
    expect(contextSummary(buildChatContext({ path, params }, state), translate)).toEqual(expected)
  })
})

describe('composer keys', () => {
  it.each([
    [{ key: 'Enter', shiftKey: false, isComposing: false }, 'send'],
    [{ key: 'Enter', shiftKey: true, isComposing: false }, 'newline'],
    [{ key: 'Enter', shiftKey: false, isComposing: true }, 'none'],
    [{ key: 'Enter', shiftKey: false, isComposing: false, keyCode: 229 }, 'none'],
    [{ key: 'a', shiftKey: false, isComposing: false }, 'none'],
  ])('%j', (event, action) => {
    expect(composerKeyAction(event)).toBe(action)
  })

  it.each([[1000, 604, 300, true], [1000, 603, 300, false], [300, 0, 300, true]])('height %i, top %i, view %i sticks: %s', (scrollHeight, scrollTop, clientHeight, sticks) => {
    expect(isNearBottom({ scrollHeight, scrollTop, clientHeight })).toBe(sticks)
  })
})
