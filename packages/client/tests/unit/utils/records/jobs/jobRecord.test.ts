import { describe, expect, it } from 'vitest'
import { normalizeJob, readJobList, readWrappedJobs } from '~/utils/records/jobs/jobRecord'

const base = { id: 'j1', title: 'Gameplay Engineer', company: 'Northwind', location: 'Austin, TX', postedDate: '2026-03-01T00:00:00.000Z' }
const fixedNow = () => new Date('2026-05-05T12:00:00.000Z')
const read = (extra: Record<string, unknown>) => normalizeJob({ ...base, ...extra }, fixedNow)

describe('job record', () => {
  it.each([
    ['not a record', ['x'], undefined],
    ['no location', { id: 'j1', title: 'A', company: 'B' }, undefined],
    ['a blank title', { ...base, title: '   ' }, undefined],
    ['a numeric id', { ...base, id: 7 }, undefined],
  ])('drops %s', (_name, input, expected) => {
    expect(normalizeJob(input, fixedNow)).toEqual(expected)
  })

  it('fills the defaults and keeps texts as sent', () => {
    expect(normalizeJob({ id: ' j1 ', title: 'A', company: 'B', location: 'C', remote: 'yes', hybrid: 'no', type: 'seasonal' }, fixedNow)).toEqual({
      id: ' j1 ', title: 'A', company: 'B', location: 'C', remote: false, requirements: [], technologies: [], tags: [],
      type: 'full-time', postedDate: '2026-05-05T12:00:00.000Z', gameGenres: [], platforms: [],
    })
  })

  it.each([
    ['a text salary, even blank', { salary: '  ' }, { salary: '  ' }],
    ['min without max', { salary: { min: 50000 } }, {}],
    ['a weekly frequency', { salary: { min: 1, max: 2, frequency: 'weekly', currency: 'EUR' } }, { salary: { min: 1, max: 2, currency: 'EUR' } }],
    ['a yearly salary', { salary: { min: 1, max: 2, frequency: 'yearly' } }, { salary: { min: 1, max: 2, frequency: 'yearly' } }],
    ['a non-finite bound', { salary: { min: 1, max: Number.POSITIVE_INFINITY } }, {}],
    ['a numeric salary', { salary: 90000 }, {}],
    ['enumerations', { experienceLevel: 'lead', studioType: 'Indie', platforms: ['PC', 'Amiga', 3], gameGenres: ['FPS', 'Shooter'] },
      { studioType: 'Indie', platforms: ['PC'], gameGenres: ['Shooter'] }],
    ['five hiring signals', { enrichment: { summary: 'S', hiringSignals: ['1', '2', '3', '4', '5'], provider: 'acme', model: 'm' } },
      { enrichment: { summary: 'S', hiringSignals: ['1', '2', '3', '4'], interviewFocusAreas: [], candidatePitchAngles: [], model: 'm' } }],
    ['an enrichment without summary', { enrichment: { hiringSignals: ['x'] } }, {}],
    ['a match score out of range', { matchScore: 140.2 }, { matchScore: 100 }],
    ['a fractional match score', { matchScore: 71.6 }, { matchScore: 72 }],
    ['a non-finite match score', { matchScore: Number.NaN }, {}],
    ['a text match score', { matchScore: '80' }, {}],
    ['a full breakdown', { matchBreakdown: { skills: 80.4, experience: -5, location: 100 } }, { matchBreakdown: { skills: 80, experience: 0, location: 100 } }],
    ['a partial breakdown', { matchBreakdown: { skills: 80, experience: 50 } }, {}],
    ['the match reasons', { matchedSkills: ['C++', 1], missingSkills: [], matchExplanation: 'Strong engine work' },
      { matchedSkills: ['C++'], missingSkills: [], matchExplanation: 'Strong engine work' }],
    ['a closed posting', { closedAt: '2026-04-01T00:00:00.000Z' }, { closedAt: '2026-04-01T00:00:00.000Z' }],
    ['fields it does not know', { salaryText: '90k', score: 3, applyUrl: 'https://x' }, {}],
  ])('reads %s', (_name, extra, expected) => {
    const job = read(extra)!
    const plain = read({})!
    const added = Object.fromEntries(Object.entries(job).filter(([key, value]) => JSON.stringify(value) !== JSON.stringify((plain as Record<string, unknown>)[key])))
    expect(added).toEqual(expected)
  })
})

describe('job lists', () => {
  const valid = { ...base, id: 'a' }
  const invalid = { id: 'b', title: 'No company' }

  it.each([
    ['a bare list', [valid, invalid, null], ['a']],
    ['the named member', { jobs: [valid] }, ['a']],
    ['another member', { items: [valid] }, []],
    ['a record that is not a list', { jobs: { 0: valid } }, []],
    ['nothing', null, []],
  ])('job list from %s', (_name, body, ids) => {
    expect(readJobList(body, 'jobs').map(job => job.id)).toEqual(ids)
  })

  it('reads recommendations under their own member', () => {
    expect(readJobList({ recommendations: [valid], jobs: [] }, 'recommendations').map(job => job.id)).toEqual(['a'])
  })

  it.each([
    ['records carrying a job', [{ id: 's1', job: valid }, 'x', { job: invalid }, { id: 's2' }], ['a']],
    ['a wrapped list', { savedJobs: [{ job: valid }] }, []],
  ])('saved jobs and applications from %s', (_name, body, ids) => {
    expect(readWrappedJobs(body).map(job => job.id)).toEqual(ids)
  })
})
