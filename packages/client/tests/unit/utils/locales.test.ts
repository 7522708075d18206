import { describe, expect, it } from 'vitest'
import { chooseStartLocale, localeDisplayName, matchLocale, normalizeLocale, supportedLocales } from '~/utils/locales'

const ALL = ['en-US', 'es-ES', 'fr-FR', 'ja-JP'] as const
const shipped = { defaultLocale: 'en-US', fallbackLocale: 'en-US', supportedLocales: [...ALL] }

describe('supported locales', () => {
  it.each([
    [[...ALL], [...ALL]],
    [['ja_jp', ' EN-us '], ['en-US', 'ja-JP']],
    [['de-DE'], ['en-US']],
    [[], ['en-US']],
    ['not a list', ['en-US']],
  ])('%j gives %j', (configured, expected) => {
    expect(supportedLocales(configured)).toEqual(expected)
  })

  it('normalises case, blanks and underscores', () => {
    expect(normalizeLocale(' Fr_CA ')).toBe('fr-ca')
  })
})

describe('matchLocale', () => {
  it.each([
    [['fr-FR'], 'fr-FR'],
    [['fr'], 'fr-FR'],
    [['fr-CA'], 'fr-FR'],
    [['', '  ', 'ja'], 'ja-JP'],
    [['de-DE', 'es-MX'], 'es-ES'],
    [['de-DE'], undefined],
    [[undefined, 42], undefined],
  ])('%j', (candidates, expected) => {
    expect(matchLocale(candidates, ALL)).toBe(expected)
  })
})

describe('chooseStartLocale', () => {
  it.each([
    ['no cookie and a French browser keeps the default', null, 'fr-FR', 'en-US'],
    ['a cookie de-DE defers to a Japanese browser', 'de-DE', 'ja-JP', 'ja-JP'],
    ['a cookie fr_ca selects French', 'fr_ca', 'en-US', 'fr-FR'],
    ['a cookie es-ES wins over the browser', 'es-ES', 'ja-JP', 'es-ES'],
    ['nothing matching falls back to the default', 'de-DE', 'de-AT', 'en-US'],
  ])('%s', (_name, cookie, browser, expected) => {
    expect(chooseStartLocale(shipped, cookie, browser).locale).toBe(expected)
  })

  it('offers en-US when the configuration lists only an unshipped locale', () => {
    const choice = chooseStartLocale({ defaultLocale: 'de-DE', fallbackLocale: 'de-DE', supportedLocales: ['de-DE'] }, null, 'de-DE')
    expect(choice).toEqual({ supported: ['en-US'], defaultLocale: 'en-US', fallbackLocale: 'en-US', locale: 'en-US' })
  })

  it('takes the fallback from the default when the configured one is unknown', () => {
    const choice = chooseStartLocale({ ...shipped, defaultLocale: 'ja', fallbackLocale: 'xx' }, null, null)
    expect(choice.defaultLocale).toBe('ja-JP')
    expect(choice.fallbackLocale).toBe('ja-JP')
    expect(choice.locale).toBe('ja-JP')
  })
})

describe('localeDisplayName', () => {
  it('names supported locales through the catalogue and shows others raw', () => {
    const t = (key: string) => `<${key}>`
    expect(localeDisplayName('fr-FR', t)).toBe('<common.localeNames.frFR>')
    expect(localeDisplayName('de-DE', t)).toBe('de-DE')
  })
})
