import { describe, expect, it } from 'vitest'
import { resumeQuickActions } from '~/utils/pages/resumes/resumeQuickActions'

const profileDone = { profile: { completeness: 0.9 } }

describe('résumé quick actions', () => {
  it.each([
    ['no statistics yet', null, 0, ['setup', 'jobs', 'aiChat']],
    ['statistics that predate the first résumé', { ...profileDone, resumes: { count: 0 } }, 1, ['coverLetter', 'portfolio', 'jobs']],
    ['a workspace with every asset and an application', {
      ...profileDone, resumes: { count: 2 }, coverLetters: { count: 1 }, portfolio: { projectCount: 1 },
      jobs: { saved: 1, applied: 1 }, interviews: { totalSessions: 0 },
    }, 2, ['interview', 'aiChat', 'automationRuns']],
  ])('%s: three next steps, never the résumé itself', (_, stats, resumeCount, ids) => {
    expect(resumeQuickActions(stats, resumeCount, null).map(action => action.id)).toEqual(ids)
  })

  it('opens the cover letter for the résumé being edited, with its id encoded', () => {
    const stats = { ...profileDone, resumes: { count: 1 } }
    const links = (id: string | null) => Object.fromEntries(resumeQuickActions(stats, 1, id).map(action => [action.id, action.href]))
    expect(links('a b&c')).toEqual({ coverLetter: '/cover-letter?resumeId=a%20b%26c', portfolio: '/portfolio', jobs: '/jobs' })
    expect(links(null).coverLetter).toBe('/cover-letter')
  })
})
