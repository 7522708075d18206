import { describe, expect, it } from 'vitest'
import {
  experienceLevelLabel, filterOptions, GAME_GENRES, GAME_PLATFORMS, gameGenreLabel, JOB_EXPERIENCE_LEVELS,
  JOB_STUDIO_TYPES, jobTypeLabel, JOB_TYPES, platformLabel, studioTypeLabel,
} from '~/utils/records/jobs/jobMarket'
import { englishMessages } from '../../../components/support/i18n'

const messages = englishMessages()
const t = (key: string) => {
  const value = key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown> | undefined)?.[part], messages)
  if (typeof value !== 'string') throw new Error(`missing catalogue text ${key}`)
  return value
}

describe('job market labels', () => {
  it.each([
    ['experience', experienceLevelLabel, JOB_EXPERIENCE_LEVELS, ['Entry', 'Junior', 'Mid', 'Senior', 'Principal', 'Director']],
    ['job type', jobTypeLabel, JOB_TYPES, ['Full-time', 'Part-time', 'Contract', 'Internship', 'Freelance']],
    ['platform', platformLabel, GAME_PLATFORMS, [...GAME_PLATFORMS]],
    ['genre', gameGenreLabel, GAME_GENRES, [...GAME_GENRES]],
    ['studio type', studioTypeLabel, JOB_STUDIO_TYPES, [...JOB_STUDIO_TYPES]],
  ] as const)('every %s value has its English label', (_name, label, values, expected) => {
    expect(values.map(value => label(value, t))).toEqual(expected)
  })

  it.each([
    [experienceLevelLabel, ' senior ', 'Senior'],
    [experienceLevelLabel, 'lead', 'lead'],
    [experienceLevelLabel, '  ', ''],
    [platformLabel, 'Amiga', 'Amiga'],
    [gameGenreLabel, undefined, ''],
    [studioTypeLabel, '', 'Unknown type'],
    [studioTypeLabel, 7, 'Unknown type'],
    [studioTypeLabel, 'AI/Tech', 'AI/Tech'],
    [studioTypeLabel, 'Mid-size', 'Mid-size'],
    [studioTypeLabel, 'constructor', 'constructor'],
  ] as const)('%o labels %j as %j', (label, value, expected) => {
    expect(label(value, t)).toBe(expected)
  })

  it('puts the unrestricted option first', () => {
    expect(filterOptions(['PC', 'VR'], 'All Platforms', value => `<${value}>`)).toEqual([
      { value: 'all', label: 'All Platforms' }, { value: 'PC', label: '<PC>' }, { value: 'VR', label: '<VR>' },
    ])
  })
})
