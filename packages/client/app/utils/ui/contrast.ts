// WCAG contrast of the theme's colour tokens, worked out from their OKLCH values: the check that keeps the muted text
// tones readable in both themes.

export interface Rgb { r: number, g: number, b: number }

/** Small text must reach this ratio against its background (WCAG 2 level AA). */
export const AA_SMALL_TEXT = 4.5

const OKLCH = /^oklch\(\s*([\d.]+)(%?)\s+([\d.]+)\s+([\d.]+)(?:deg)?\s*(?:\/\s*[\d.]+%?\s*)?\)$/i

/** Linear-light sRGB of an `oklch(L% C H)` colour, clipped to the gamut; undefined when the text is not one. */
export function oklchToLinearRgb(text: string): Rgb | undefined {
  const match = OKLCH.exec(text.trim())
  if (!match) return undefined
  const lightness = Number(match[1]) / (match[2] ? 100 : 1)
  const chroma = Number(match[3])
  const hue = (Number(match[4]) * Math.PI) / 180
  const a = chroma * Math.cos(hue)
  const b = chroma * Math.sin(hue)
  const l = (lightness + 0.3963377774 * a + 0.2158037573 * b) ** 3
  const m = (lightness - 0.1055613458 * a - 0.0638541728 * b) ** 3
  const s = (lightness - 0.0894841775 * a - 1.291485548 * b) ** 3
  const clip = (value: number) => Math.min(1, Math.max(0, value))
  return {
    r: clip(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
    g: clip(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
    b: clip(-0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s),
  }
}

const encode = (linear: number) => (linear <= 0.0031308 ? 12.92 * linear : 1.055 * linear ** (1 / 2.4) - 0.055)
const decode = (encoded: number) => (encoded <= 0.04045 ? encoded / 12.92 : ((encoded + 0.055) / 1.055) ** 2.4)

/**
 * A colour laid over a background at the given opacity, as the browser paints it (blended in gamma-encoded sRGB,
 * which is what `text-…/70` and `color-mix(… transparent)` amount to on screen).
 */
export function blendOver(foreground: Rgb, background: Rgb, opacity: number): Rgb {
  const mix = (top: number, bottom: number) => decode(encode(top) * opacity + encode(bottom) * (1 - opacity))
  return { r: mix(foreground.r, background.r), g: mix(foreground.g, background.g), b: mix(foreground.b, background.b) }
}

export function relativeLuminance({ r, g, b }: Rgb): number {
  return 0.2126 * r + 0.7152 * g + 0.0722 * b
}

export function contrastRatio(first: Rgb, second: Rgb): number {
  const [light, dark] = [relativeLuminance(first), relativeLuminance(second)].sort((x, y) => y - x) as [number, number]
  return (light + 0.05) / (dark + 0.05)
}
