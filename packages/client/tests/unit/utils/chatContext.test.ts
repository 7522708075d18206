import { describe, expect, it } from 'vitest'
import { buildChatContext, chatDomain, chatSource, type ChatWorkspaceState } from '~/utils/chatContext'

const workspace: ChatWorkspaceState = {
  resumes: [{ id: 'r-1', name: 'Gameplay CV' }, { id: 'r-2', name: '  ' }],
  jobs: [{ id: 'j-1', title: 'Tools Programmer', company: 'Northwind' }, { id: 7, title: 'QA Lead', company: '' }],
  currentStudio: { id: 's-1', name: 'Blue Harbor' },
  interviewSessions: [
    { id: 'i-1', role: 'Level Designer', studioName: 'Blue Harbor' },
    { id: 'i-2', targetJob: { title: 'Animator', company: 'Northwind' } },
    { id: 'i-3', roleType: 'technical', studioId: 'st-9' },
    { id: 'i-4', studioId: 'st-9' },
    { id: 'i-5' },
  ],
  portfolioProjects: { projects: [{}, {}, {}] },
}

describe('focused entity: the first rule that applies', () => {
  it.each([
    ['/jobs/j-1', { id: 'j-1' }, {}, { type: 'job', id: 'j-1', label: 'Tools Programmer at Northwind' }],
    ['/jobs/7', { id: '7' }, {}, { type: 'job', id: '7', label: 'QA Lead' }],
    ['/jobs/unknown', { id: 'unknown' }, {}, { type: 'job', id: 'unknown' }],
    ['/interview', {}, { job: 'j-1', studio: 's-1' }, { type: 'job', id: 'j-1', label: 'Tools Programmer at Northwind' }],
    ['/resume/build', { id: 'r-1' }, { resumeId: 'r-2' }, { type: 'resume', id: 'r-1', label: 'Gameplay CV' }],
    ['/resume/preview', {}, { resumeId: ['', 'r-2'] }, { type: 'resume', id: 'r-2' }],
    ['/studios/s-1', { id: 's-1' }, {}, { type: 'studio', id: 's-1', label: 'Blue Harbor' }],
    // A current studio left over from another page must not name this one.
    ['/studios/s-2', { id: 's-2' }, {}, { type: 'studio', id: 's-2' }],
    ['/skills', {}, { studio: 's-1' }, { type: 'studio', id: 's-1', label: 'Blue Harbor' }],
    ['/interview/session', {}, { id: 'i-1' }, { type: 'interview_session', id: 'i-1', label: 'Level Designer at Blue Harbor' }],
    ['/interview/session', {}, { id: 'i-2' }, { type: 'interview_session', id: 'i-2', label: 'Animator at Northwind' }],
    ['/interview/session', {}, { id: 'i-3' }, { type: 'interview_session', id: 'i-3', label: 'technical at st-9' }],
    ['/interview/session', {}, { id: 'i-4' }, { type: 'interview_session', id: 'i-4', label: 'st-9' }],
    ['/interview/session', {}, { id: 'i-5' }, { type: 'interview_session', id: 'i-5' }],
    ['/automation/runs/run-1', { id: 'run-1' }, {}, { type: 'automation_run', id: 'run-1' }],
    ['/automation/runs', {}, { id: 'run-1' }, undefined],
    ['/jobs', {}, { id: 'j-1' }, undefined],
  ])('%s %j %j', (path, params, query, expected) => {
    expect(buildChatContext({ path, params, query }, workspace).entity).toEqual(expected)
  })
})

describe('domain and source', () => {
  it.each([
    ['/resume/build', 'resume'], ['/resumes', 'resume'], ['/jobs/1', 'job_search'], ['/interview/history', 'interview'],
    ['/portfolio/preview', 'portfolio'], ['/skills/pathways', 'skills'], ['/automation/runs/1', 'automation'],
    ['/ai/chat', 'general'], ['/', 'general'], ['/studios', 'general'],
  ])('%s is %s', (path, domain) => {
    expect(chatDomain(path)).toBe(domain)
  })

  it.each([
    ['/ai/chat', undefined, 'chat-page'], ['/ai/chat?x=1', '  ', 'chat-page'], ['/jobs', undefined, 'floating-widget'],
    ['/ai/chat', 'quick-action', 'quick-action'],
  ])('%s with %j comes from %s', (path, given, source) => {
    expect(chatSource(path, given)).toBe(source)
  })
})

describe('the whole context', () => {
  it('takes first non-empty route values, the counts of the shared slots and the route name', () => {
    const context = buildChatContext({
      path: '/jobs/j-1', name: 'jobs-id', params: { id: ['', 'j-1'], other: [] }, query: { q: [null, 'unity', 'x'], empty: '' },
    }, workspace)
    expect(context).toEqual({
      source: 'floating-widget',
      domain: 'job_search',
      route: { path: '/jobs/j-1', name: 'jobs-id', params: { id: 'j-1' }, query: { q: 'unity' } },
      state: {
        hasResumes: true, resumeCount: 2, hasJobs: true, jobCount: 2, hasStudios: true, studioCount: 1,
        hasInterviewSessions: true, interviewSessionCount: 5, hasPortfolioProjects: true, portfolioProjectCount: 3,
      },
      entity: { type: 'job', id: 'j-1', label: 'Tools Programmer at Northwind' },
    })
  })

  it('reads empty or malformed slots as nothing', () => {
    const context = buildChatContext({ path: '/ai/chat' }, { resumes: 'x', jobs: null, currentStudio: [], interviewSessions: {} })
    expect(context.state).toEqual({
      hasResumes: false, resumeCount: 0, hasJobs: false, jobCount: 0, hasStudios: false, studioCount: 0,
      hasInterviewSessions: false, interviewSessionCount: 0, hasPortfolioProjects: false, portfolioProjectCount: 0,
    })
    expect(context.entity).toBeUndefined()
    expect(context.route).toEqual({ path: '/ai/chat', params: {}, query: {} })
  })
})
