// The brand record: names, logo, fonts and the two theme token sets, and the CSS variables written from them.
import type { ThemeName } from './theme'
import { DARK_THEME } from './theme'

export interface BrandThemeTokens {
  base100: string, base200: string, base300: string, baseContent: string
  primary: string, primaryContent: string, secondary: string, secondaryContent: string
  accent: string, accentContent: string, neutral: string, neutralContent: string
  info: string, infoContent: string, success: string, successContent: string
  warning: string, warningContent: string, error: string, errorContent: string
  radiusSelector: string, radiusField: string, radiusBox: string
  sizeSelector: string, sizeField: string, border: string, depth: string, noise: string
}

export interface BrandTypography {
  fontStylesheetUrl: string
  displayFontFamily: string
  bodyFontFamily: string
  monoFontFamily: string
}

export interface BrandContent {
  tagline: string
  defaultTitle: string
  defaultDescription: string
  contentOverrides: Record<string, string>
}

export interface Brand {
  name: string
  assistantName: string
  apiName: string
  logoPath: string
  faviconPath: string
  typography: BrandTypography
  lightTheme: BrandThemeTokens
  darkTheme: BrandThemeTokens
  content: BrandContent
}

const SHAPES = { radiusSelector: '0.5rem', radiusField: '0.5rem', radiusBox: '1rem', sizeSelector: '0.25rem', sizeField: '0.25rem', border: '1px', depth: '1' }

export const DEFAULT_LIGHT_TOKENS: BrandThemeTokens = {
  base100: 'oklch(99% 0.005 255)', base200: 'oklch(96% 0.008 255)', base300: 'oklch(92% 0.012 255)', baseContent: 'oklch(22% 0.025 255)',
  primary: 'oklch(42% 0.17 260)', primaryContent: 'oklch(98% 0.01 260)', secondary: 'oklch(40% 0.11 210)', secondaryContent: 'oklch(98% 0.01 210)',
  accent: 'oklch(45% 0.13 150)', accentContent: 'oklch(98% 0.01 150)', neutral: 'oklch(30% 0.02 260)', neutralContent: 'oklch(95% 0.01 260)',
  info: 'oklch(44% 0.13 240)', infoContent: 'oklch(98% 0.01 240)', success: 'oklch(44% 0.12 155)', successContent: 'oklch(98% 0.01 155)',
  warning: 'oklch(78% 0.15 90)', warningContent: 'oklch(18% 0.035 90)', error: 'oklch(45% 0.16 30)', errorContent: 'oklch(98% 0.01 30)',
  ...SHAPES, noise: '0',
}

export const DEFAULT_DARK_TOKENS: BrandThemeTokens = {
  base100: 'oklch(14% 0.02 260)', base200: 'oklch(11% 0.024 260)', base300: 'oklch(8% 0.028 260)', baseContent: 'oklch(95% 0.015 260)',
  primary: 'oklch(72% 0.16 260)', primaryContent: 'oklch(16% 0.02 260)', secondary: 'oklch(70% 0.11 210)', secondaryContent: 'oklch(16% 0.02 210)',
  accent: 'oklch(74% 0.13 150)', accentContent: 'oklch(16% 0.02 150)', neutral: 'oklch(26% 0.02 260)', neutralContent: 'oklch(92% 0.01 260)',
  info: 'oklch(72% 0.12 240)', infoContent: 'oklch(15% 0.02 240)', success: 'oklch(74% 0.12 155)', successContent: 'oklch(15% 0.02 155)',
  warning: 'oklch(82% 0.14 90)', warningContent: 'oklch(15% 0.03 90)', error: 'oklch(72% 0.15 30)', errorContent: 'oklch(15% 0.03 30)',
  ...SHAPES, noise: '1',
}

export const DEFAULT_DESCRIPTION
  = 'Plan applications, tailor resumes, prep interviews, and run job-search automation from one workspace built for game industry hiring.'

export const DEFAULT_BRAND: Brand = {
  name: 'TullyForge',
  assistantName: 'Tully',
  apiName: 'TullyForge API',
  logoPath: '/favicon.svg',
  faviconPath: '/favicon.svg',
  typography: {
    fontStylesheetUrl: '',
    displayFontFamily: '"Space Grotesk", "Segoe UI", system-ui, sans-serif',
    bodyFontFamily: '"DM Sans", "Segoe UI", system-ui, sans-serif',
    monoFontFamily: '"JetBrains Mono", "Fira Code", ui-monospace, monospace',
  },
  lightTheme: DEFAULT_LIGHT_TOKENS,
  darkTheme: DEFAULT_DARK_TOKENS,
  content: {
    tagline: 'Career OS for Game Industry Hiring',
    defaultTitle: 'Career OS for Game Industry Hiring',
    defaultDescription: DEFAULT_DESCRIPTION,
    contentOverrides: {},
  },
}

const isPlainRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

function mergeStrings<T extends object>(base: T, over: unknown): T {
  if (!isPlainRecord(over)) return { ...base }
  const merged: Record<string, unknown> = { ...(base as Record<string, unknown>) }
  for (const key of Object.keys(base)) {
    if (typeof over[key] === 'string') merged[key] = over[key]
  }
  return merged as T
}

function mergeOverrides(base: Record<string, string>, over: unknown): Record<string, string> {
  const merged = { ...base }
  if (!isPlainRecord(over)) return merged
  for (const [key, value] of Object.entries(over)) {
    if (typeof value === 'string') merged[key] = value
  }
  return merged
}

/**
 * The default brand with the user's brand settings laid over it: top-level fields replace, typography, content
 * and its overrides merge field by field, each theme merges token by token. Non-text values are ignored.
 */
export function resolveBrand(settings: unknown, base: Brand = DEFAULT_BRAND): Brand {
  if (!isPlainRecord(settings)) return structuredCloneBrand(base)
  const content = isPlainRecord(settings.content) ? settings.content : {}
  return {
    ...mergeStrings({ name: base.name, assistantName: base.assistantName, apiName: base.apiName, logoPath: base.logoPath, faviconPath: base.faviconPath }, settings),
    typography: mergeStrings(base.typography, settings.typography),
    lightTheme: mergeStrings(base.lightTheme, settings.lightTheme),
    darkTheme: mergeStrings(base.darkTheme, settings.darkTheme),
    content: {
      ...mergeStrings({ tagline: base.content.tagline, defaultTitle: base.content.defaultTitle, defaultDescription: base.content.defaultDescription }, content),
      contentOverrides: mergeOverrides(base.content.contentOverrides, content.contentOverrides),
    },
  }
}

function structuredCloneBrand(brand: Brand): Brand {
  return resolveBrand({}, brand)
}

const TOKEN_VARIABLES: ReadonlyArray<[keyof BrandThemeTokens, string]> = [
  ['base100', '--color-base-100'], ['base200', '--color-base-200'], ['base300', '--color-base-300'],
  ['baseContent', '--color-base-content'], ['primary', '--color-primary'], ['primaryContent', '--color-primary-content'],
  ['secondary', '--color-secondary'], ['secondaryContent', '--color-secondary-content'], ['accent', '--color-accent'],
  ['accentContent', '--color-accent-content'], ['neutral', '--color-neutral'], ['neutralContent', '--color-neutral-content'],
  ['info', '--color-info'], ['infoContent', '--color-info-content'], ['success', '--color-success'],
  ['successContent', '--color-success-content'], ['warning', '--color-warning'], ['warningContent', '--color-warning-content'],
  ['error', '--color-error'], ['errorContent', '--color-error-content'], ['radiusSelector', '--radius-selector'],
  ['radiusField', '--radius-field'], ['radiusBox', '--radius-box'], ['sizeSelector', '--size-selector'],
  ['sizeField', '--size-field'], ['border', '--border'], ['depth', '--depth'], ['noise', '--noise'],
]

/** The CSS custom properties for one theme of a brand, in the order the root element receives them. */
export function brandCssVariables(brand: Brand, theme: ThemeName): Record<string, string> {
  const tokens = theme === DARK_THEME ? brand.darkTheme : brand.lightTheme
  const vars: Record<string, string> = {
    '--brand-font-display': brand.typography.displayFontFamily,
    '--brand-font-body': brand.typography.bodyFontFamily,
    '--brand-font-mono': brand.typography.monoFontFamily,
  }
  for (const [token, variable] of TOKEN_VARIABLES) vars[variable] = tokens[token]
  return vars
}
