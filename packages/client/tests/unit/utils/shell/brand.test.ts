import { describe, expect, it } from 'vitest'
import { brandCssVariables, DEFAULT_BRAND, resolveBrand } from '~/utils/shell/brand'

describe('resolved brand', () => {
  it('is the default brand without settings', () => {
    expect(resolveBrand(undefined)).toEqual(DEFAULT_BRAND)
    expect(resolveBrand('nonsense')).toEqual(DEFAULT_BRAND)
  })

  it('replaces top-level texts and merges typography, content, overrides and themes field by field', () => {
    const brand = resolveBrand({
      name: 'ForgeWorks',
      logoPath: 42,
      typography: { displayFontFamily: 'Inter' },
      content: { tagline: 'Ship it', contentOverrides: { 'dashboard.pageTitle': 'Home', 'bad': 1 } },
      lightTheme: { primary: 'oklch(50% 0.2 20)', unknownToken: 'x' },
      darkTheme: 'not a record',
    })
    expect(brand.name).toBe('ForgeWorks')
    expect(brand.logoPath).toBe('/favicon.svg')
    expect(brand.assistantName).toBe('Tully')
    expect(brand.typography).toEqual({ ...DEFAULT_BRAND.typography, displayFontFamily: 'Inter' })
    expect(brand.content).toEqual({ ...DEFAULT_BRAND.content, tagline: 'Ship it', contentOverrides: { 'dashboard.pageTitle': 'Home' } })
    expect(brand.lightTheme).toEqual({ ...DEFAULT_BRAND.lightTheme, primary: 'oklch(50% 0.2 20)' })
    expect(brand.darkTheme).toEqual(DEFAULT_BRAND.darkTheme)
  })

  it('never shares its records with the defaults', () => {
    const brand = resolveBrand({})
    brand.content.contentOverrides.x = 'y'
    brand.lightTheme.primary = 'red'
    expect(DEFAULT_BRAND.content.contentOverrides).toEqual({})
    expect(DEFAULT_BRAND.lightTheme.primary).toBe('oklch(42% 0.17 260)')
  })
})

describe('brand CSS variables', () => {
  it('writes the fonts and all 28 tokens of the current theme', () => {
    const light = brandCssVariables(DEFAULT_BRAND, 'corporate')
    const dark = brandCssVariables(DEFAULT_BRAND, 'business')
    expect(Object.keys(light)).toHaveLength(31)
    expect(light['--brand-font-display']).toContain('Space Grotesk')
    expect(light['--color-base-100']).toBe('oklch(99% 0.005 255)')
    expect(dark['--color-base-100']).toBe('oklch(14% 0.02 260)')
    expect(light['--noise']).toBe('0')
    expect(dark['--noise']).toBe('1')
    expect(dark['--radius-box']).toBe('1rem')
  })
})
