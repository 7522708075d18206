import { describe, expect, it } from 'vitest'
import { readPortfolio, readPortfolioMedia } from '~/utils/records/portfolio/portfolioRecord'

describe('portfolio reader', () => {
  it('reads any record, dropping projects without title or description and keeping the order', () => {
    const portfolio = readPortfolio({
      id: 'p1',
      metadata: { title: 'Ada', bio: '  ', email: 7, social: { github: 'ada', mastodon: 3 } },
      projects: [
        { id: 'b', title: 'Beta', description: 'Second', technologies: ['C++', 4], featured: 'yes', sortOrder: 1 },
        { id: 'x', title: 'No description' },
        'junk',
        { id: 'a', title: 'Alpha', description: 'First', featured: true, sortOrder: 0, image: '/api/portfolio/media/m1' },
      ],
      createdAt: '2026-01-01T00:00:00.000Z',
    })
    expect(portfolio).toEqual({
      id: 'p1',
      metadata: { title: 'Ada', social: { github: 'ada' } },
      projects: [
        { id: 'b', title: 'Beta', description: 'Second', technologies: ['C++'], tags: [], platforms: [], engines: [], sortOrder: 1 },
        { id: 'a', title: 'Alpha', description: 'First', technologies: [], tags: [], platforms: [], engines: [], featured: true, sortOrder: 0, image: '/api/portfolio/media/m1' },
      ],
      createdAt: '2026-01-01T00:00:00.000Z',
    })
  })

  it.each([[{}], [{ metadata: [], projects: {} }]])('reads %j as an empty portfolio', (body) => {
    expect(readPortfolio(body)).toEqual({ metadata: {}, projects: [] })
  })

  it.each([[null], [[]], ['text']])('reads %j as nothing', (body) => {
    expect(readPortfolio(body)).toBeUndefined()
  })

  it('reads a media answer only with its id and path', () => {
    expect(readPortfolioMedia({ id: 'm1', url: '/api/portfolio/media/m1', width: 640, height: 360 }))
      .toEqual({ id: 'm1', url: '/api/portfolio/media/m1', width: 640, height: 360 })
    expect(readPortfolioMedia({ id: 'm1' })).toBeUndefined()
  })
})
