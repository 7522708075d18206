// @vitest-environment node
// Small secondary text must stay readable (WCAG AA, 4.5:1) on every base surface of both default themes. The
// ratios are worked out from the theme tokens themselves, the way the browser paints a faded text colour.
import { readdirSync, readFileSync } from 'node:fs'
import { join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import { DEFAULT_DARK_TOKENS, DEFAULT_LIGHT_TOKENS } from '~/utils/shell/brand'
import { AA_SMALL_TEXT, blendOver, contrastRatio, oklchToLinearRgb } from '~/utils/ui/contrast'

const appDir = fileURLToPath(new URL('../../../../app', import.meta.url))
const css = readFileSync(join(appDir, 'assets/css/main.css'), 'utf8')

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name)
    if (entry.isDirectory()) return sourceFiles(path)
    return /\.(ts|vue)$/.test(entry.name) ? [path] : []
  })
}

const rgb = (text: string) => {
  const colour = oklchToLinearRgb(text)
  if (!colour) throw new Error(`not an oklch colour: ${text}`)
  return colour
}

/** The share of the body colour in the `subtle` text token, read from the stylesheet. */
function subtleShare(): number {
  const match = /--color-subtle:\s*color-mix\(in srgb,\s*var\(--color-base-content\)\s*(\d+)%,\s*transparent\)/.exec(css)
  if (!match) throw new Error('main.css defines no --color-subtle token')
  return Number(match[1]) / 100
}

/** Faded body text the components write as `text-base-content/NN`. */
function fadedTextShares(): Array<[string, number]> {
  return sourceFiles(appDir).flatMap(file => [...readFileSync(file, 'utf8').matchAll(/text-base-content\/(\d+)/g)]
    .map(match => [relative(appDir, file), Number(match[1]) / 100] as [string, number]))
}

const THEMES = [['light', DEFAULT_LIGHT_TOKENS], ['dark', DEFAULT_DARK_TOKENS]] as const
const SURFACES = ['base100', 'base200', 'base300'] as const

describe('contrast of the theme tokens', () => {
  it('is computed like the checkers do (black on white 21:1, the old faded labels 3.3:1)', () => {
    expect(contrastRatio(rgb('oklch(0% 0 0)'), rgb('oklch(100% 0 0)'))).toBeCloseTo(21, 1)
    const light = DEFAULT_LIGHT_TOKENS
    const faded = blendOver(rgb(light.baseContent), rgb(light.base100), 0.5)
    expect(contrastRatio(faded, rgb(light.base100))).toBeCloseTo(3.3, 1)
  })

  it.each(THEMES.flatMap(([theme, tokens]) => SURFACES.map(surface => [theme, surface, tokens] as const)))(
    '%s theme: body, subtle and every faded text reach AA on %s',
    (_theme, surface, tokens) => {
      const background = rgb(tokens[surface])
      const text = rgb(tokens.baseContent)
      expect(contrastRatio(text, background)).toBeGreaterThanOrEqual(AA_SMALL_TEXT)
      expect(contrastRatio(blendOver(text, background, subtleShare()), background)).toBeGreaterThanOrEqual(AA_SMALL_TEXT)
      const failing = fadedTextShares()
        .filter(([, share]) => contrastRatio(blendOver(text, background, share), background) < AA_SMALL_TEXT)
        .map(([file, share]) => `${file}: text-base-content/${Math.round(share * 100)}`)
      expect(failing).toEqual([])
    },
  )

  it('reads an oklch token and refuses other colour texts', () => {
    expect(oklchToLinearRgb('oklch(100% 0 0)')).toEqual({ r: expect.closeTo(1, 3), g: expect.closeTo(1, 3), b: expect.closeTo(1, 3) })
    expect(oklchToLinearRgb('#ffffff')).toBeUndefined()
    expect(oklchToLinearRgb('oklch(50%)')).toBeUndefined()
  })
})
