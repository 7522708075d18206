// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import {
  barFraction, loadStudioAnalytics, studioAnalyticsFigures, studioAnalyticsState, technologyScale,
} from '~/utils/pages/studios/studioAnalytics'
import { readStudioAnalytics, type StudioAnalytics } from '~/utils/records/studios/studioRecord'
import { createApiClient } from '~/utils/transport/apiClient'
import { sendJson, sendText, startServer, type TestServer } from '../../../support/httpServer'

const analytics = (body: Record<string, unknown>) => readStudioAnalytics(body) as StudioAnalytics

describe('studio analytics figures', () => {
  it.each([
    ['an empty directory', { totalStudios: 0 }, { remotePercent: 0, indieCount: 0, indiePercent: 0, onSiteOnly: 0 }],
    ['a rounded share', { totalStudios: 3, remoteWorkStudios: 2, byType: { Indie: 1 } }, { remotePercent: 67, indieCount: 1, indiePercent: 33, onSiteOnly: 1 }],
    ['no indie member', { totalStudios: 8, remoteWorkStudios: 2, byType: { AAA: 8 } }, { remotePercent: 25, indieCount: 0, indiePercent: 0, onSiteOnly: 6 }],
    ['more remote than total', { totalStudios: 2, remoteWorkStudios: 5 }, { remotePercent: 250, indieCount: 0, indiePercent: 0, onSiteOnly: 0 }],
  ])('derives %s', (_case, body, expected) => {
    expect(studioAnalyticsFigures(analytics(body))).toEqual(expected)
  })

  it('scales the bars so an empty directory draws empty bars', () => {
    expect(barFraction(0, 0)).toBe(0)
    expect(barFraction(3, 4)).toBe(0.75)
    expect(barFraction(9, 4)).toBe(1)
    expect(technologyScale(analytics({ topTechnologies: [] }))).toBe(1)
    expect(technologyScale(analytics({ topTechnologies: [{ name: 'Unity', count: 7 }, { name: 'Godot', count: 2 }] }))).toBe(7)
  })

  it.each([
    ['loading without figures', true, '', null, 'loading'],
    ['a reload over figures', true, '', analytics({}), 'ready'],
    ['a failure', false, 'Failed', null, 'error'],
    ['all-zero figures', false, '', analytics({ totalStudios: 0 }), 'ready'],
    ['no figures', false, '', null, 'empty'],
  ] as const)('shows %s', (_case, loading, error, figures, expected) => {
    expect(studioAnalyticsState(loading, error, figures)).toBe(expected)
  })
})

describe('studio analytics load', () => {
  let server: TestServer
  beforeAll(async () => {
    server = await startServer()
    server.on('GET', '/api/studios/analytics', (_req, res) => sendJson(res, 200, { totalStudios: 4, remoteWorkStudios: 1 }))
    server.on('GET', '/api/fail/refused', (_req, res) => sendJson(res, 422, { error: 'invalid', message: 'Directory is busy.' }))
    server.on('GET', '/api/fail/bare', (_req, res) => sendText(res, 500, ''))
    server.on('GET', '/api/fail/inline', (_req, res) => sendJson(res, 200, { error: 'upstream', message: 'Figures unavailable.' }))
    server.on('GET', '/api/fail/junk', (_req, res) => sendJson(res, 200, [1, 2]))
  })
  afterAll(() => server.close())

  const api = () => createApiClient({ baseUrl: server.origin, getKey: () => 'tully_testkey', onUnauthorized: () => {} })

  it('reads the figures', async () => {
    const loaded = await loadStudioAnalytics(() => api().api.studios.analytics.get(), 'Failed to load analytics data')
    expect(loaded.error).toBe('')
    expect(loaded.analytics).toMatchObject({ totalStudios: 4, remoteWorkStudios: 1, byType: {} })
  })

  it.each([
    ['an error answer with a message', 'refused', 'Directory is busy.'],
    ['an error answer without one', 'bare', 'Failed to load analytics data'],
    ['a success carrying an error', 'inline', 'Figures unavailable.'],
    // Not a failure: the page shows its empty state.
    ['a body that is not figures', 'junk', ''],
  ])('reads %s as no figures', async (_case, path, error) => {
    const loaded = await loadStudioAnalytics(() => api().api.fail[path].get(), 'Failed to load analytics data')
    expect(loaded).toEqual({ analytics: null, error })
  })

  it('turns an unreachable stack into the page error', async () => {
    const loaded = await loadStudioAnalytics(() => Promise.reject(new Error('connect ECONNREFUSED')), 'Failed to load analytics data')
    expect(loaded).toEqual({ analytics: null, error: 'connect ECONNREFUSED' })
  })
})
