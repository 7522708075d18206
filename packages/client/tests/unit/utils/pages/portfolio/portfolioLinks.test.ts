import { describe, expect, it } from 'vitest'
import { mailtoLink, webLink } from '~/utils/pages/portfolio/portfolioLinks'

describe('portfolio links', () => {
  it.each([
    ['https://ada.dev/games', 'https://ada.dev/games'],
    [' http://ada.dev ', 'http://ada.dev/'],
    ['javascript:alert(1)', undefined],
    ['JAVASCRIPT:alert(1)', undefined],
    ['data:text/html,<script>alert(1)</script>', undefined],
    ['ada.dev', undefined],
    ['//ada.dev', undefined],
    ['', undefined],
    [undefined, undefined],
  ])('web link of %j is %j', (value, link) => {
    expect(webLink(value)).toBe(link)
  })

  it.each([
    [' ada@example.org ', 'mailto:ada@example.org'],
    ['ada@example.org?bcc=eve@example.org', undefined],
    ['ada@example.org,eve@example.org', undefined],
    ['javascript:alert(1)//@example.org', undefined],
    ['ada example@example.org', undefined],
    ['not-an-address', undefined],
  ])('mail link of %j is %j', (value, link) => {
    expect(mailtoLink(value)).toBe(link)
  })
})
