import { describe, expect, it } from 'vitest'
import { activityDescriptionKey, activityType, recentActivity } from '~/utils/records/gamification/recentActivity'

const NOW = Date.parse('2026-03-02T12:00:00.000Z')
const at = (minute: number) => `2026-03-02T10:${String(minute).padStart(2, '0')}:00.000Z`
const progressWith = (history: unknown) => ({ xp: 10, stats: { actionHistory: history } })

describe('activity type and description', () => {
  it.each([
    ['job_saved', 'job', 'dashboard.activityActions.jobSaved'],
    [' Job_Applied ', 'job', 'dashboard.activityActions.jobApplied'],
    ['auto_apply_started', 'automation', 'dashboard.activityTypes.automation'],
    ['cover_letter_generated', 'resume', 'dashboard.activityActions.coverLetterGenerated'],
    ['cover_letter_exported', 'resume', 'dashboard.activityTypes.resume'],
    ['resume_scored', 'resume', 'dashboard.activityTypes.resume'],
    ['pipeline_resume_save', 'resume', 'dashboard.activityTypes.resume'],
    // `skills_` does not contain the `skill_` fragment: only the icon falls back, the description is still known.
    ['skills_ai_analysis_completed', 'activity', 'dashboard.activityActions.skillsAiAnalysisCompleted'],
    ['skill_mapped', 'gamification', 'dashboard.activityTypes.gamification'],
    ['challenge_completed', 'gamification', 'dashboard.activityActions.challengeCompleted'],
    ['bonus_xp', 'gamification', 'dashboard.activityTypes.gamification'],
    ['automation_run_completed', 'automation', 'dashboard.activityActions.automationRunCompleted'],
    ['pipeline_scraper_jobs', 'automation', 'dashboard.activityActions.pipelineScraperJobs'],
    ['security_audit', 'automation', 'dashboard.activityTypes.automation'],
    ['pipeline_job_search', 'job', 'dashboard.activityTypes.job'],
    ['interview_session_completed', 'interview', 'dashboard.activityActions.interviewSessionCompleted'],
    ['portfolio_project_added', 'portfolio', 'dashboard.activityActions.portfolioProjectAdded'],
    ['logged_in', 'activity', 'dashboard.activityTypes.activity'],
  ])('%s is %s', (action, type, key) => {
    expect(activityType(action)).toBe(type)
    expect(activityDescriptionKey(action)).toBe(key)
  })
})

describe('recent activity from the action log', () => {
  it('shows the last five of eight entries, newest first', () => {
    const history = Array.from({ length: 8 }, (_, index) => ({ action: `step_${index}`, timestamp: at(index) }))
    expect(recentActivity(progressWith(history), NOW).map(item => item.action)).toEqual(['step_7', 'step_6', 'step_5', 'step_4', 'step_3'])
  })

  it('takes a missing time as now, drops unreadable times and non-records, names a missing action', () => {
    const items = recentActivity(progressWith([
      { action: 'job_saved', timestamp: at(1) },
      { action: 'resume_touched', timestamp: 'yesterday-ish' },
      'not a record',
      { action: 'job_applied' },
      { timestamp: at(5) },
    ]), NOW)
    expect(items.map(({ action, time, type }) => ({ action, time, type }))).toEqual([
      { action: 'Activity', time: Date.parse(at(5)), type: 'activity' },
      { action: 'job_applied', time: NOW, type: 'job' },
      { action: 'job_saved', time: Date.parse(at(1)), type: 'job' },
    ])
  })

  it.each([
    ['no progress', null],
    ['stats that are not a record', { stats: [1] }],
    ['a history that is not a list', { stats: { actionHistory: { action: 'job_saved' } } }],
  ])('is empty for %s', (_label, progress) => {
    expect(recentActivity(progress, NOW)).toEqual([])
  })
})
