import { describe, expect, it } from 'vitest'
import { routeBuilders } from '~/utils/shell/routePaths'

describe('route builders', () => {
  it.each([
    ['jobDetail', ' 123 ', '/jobs/123'],
    ['jobDetail', 'a/b c', '/jobs/a%2Fb%20c'],
    ['studioDetail', 'riot games', '/studios/riot%20games'],
    ['coverLetterDetail', 'x?y', '/cover-letter/x%3Fy'],
    ['automationRunDetail', 'run#1', '/automation/runs/run%231'],
    ['settingsSection', ' aiProviders ', '/settings?section=aiProviders'],
    ['automationScraperSection', 'jobs', '/automation/scraper?section=jobs'],
    ['automationHubSection', 'a&b', '/automation?section=a%26b'],
    ['resumeEditor', 'r 1', '/resume?id=r%201'],
    ['resumePreview', 'r1', '/resume/preview?id=r1'],
    ['interviewSession', 's=1', '/interview/session?session=s%3D1'],
  ] as const)('%s(%j) → %s', (builder, argument, expected) => {
    expect(routeBuilders[builder](argument)).toBe(expected)
  })
})
