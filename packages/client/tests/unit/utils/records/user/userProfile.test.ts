import { describe, expect, it } from 'vitest'
import { normalizeUserProfile } from '~/utils/records/user/userProfile'

describe('normalizeUserProfile', () => {
  it.each([[null], ['x'], [[]]])('rejects %j', (body) => {
    expect(normalizeUserProfile(body)).toBeUndefined()
  })

  it('fills the required defaults for an empty record', () => {
    expect(normalizeUserProfile({})).toEqual({ id: 'default', name: '', technicalSkills: [], softSkills: [], gamingExperience: {}, careerGoals: {} })
  })

  it('keeps only valid values of every field', () => {
    const profile = normalizeUserProfile({
      id: 'u1', name: 'Sam', email: ' ', linkedin: 'in/sam', yearsExperience: Number.NaN, technicalSkills: ['C++', 3],
      gamingExperience: {
        yearsInGaming: 4, experienceLevel: 'wizard', specializations: ['level-design', 'astrology'], gameEngines: ['Unity', {}],
        shippedTitles: [{ name: 'Orbit', platforms: ['PC', 1], teamSize: 12, releaseDate: '2024-05-01' }, 'junk', { role: 'QA' }],
      },
      careerGoals: {
        desiredRoles: ['Designer'], willingToRelocate: 'maybe', remotePreference: 'moon',
        salaryRange: { min: 50000, max: 'lots', currency: 'EUR' },
      },
    })!
    expect(profile).toEqual({
      id: 'u1', name: 'Sam', linkedin: 'in/sam', technicalSkills: ['C++'], softSkills: [],
      gamingExperience: {
        yearsInGaming: 4, specializations: ['level-design'], gameEngines: ['Unity'],
        shippedTitles: [
          { name: 'Orbit', platforms: ['PC'], role: '', teamSize: 12, releaseDate: '2024-05-01' },
          { name: '', platforms: [], role: 'QA' },
        ],
      },
      careerGoals: { desiredRoles: ['Designer'] },
    })
  })

  it('keeps a salary range only when both bounds are numbers', () => {
    const goals = (salaryRange: unknown) => normalizeUserProfile({ careerGoals: { salaryRange, remotePreference: 'hybrid' } })!.careerGoals
    expect(goals({ min: 1, max: 2, currency: 'USD' })).toEqual({ remotePreference: 'hybrid', salaryRange: { min: 1, max: 2, currency: 'USD' } })
    expect(goals({ min: 1, max: 2, currency: '' })).toEqual({ remotePreference: 'hybrid', salaryRange: { min: 1, max: 2 } })
    expect(goals({ min: 1 })).toEqual({ remotePreference: 'hybrid' })
  })
})
