// Geometry of the radial meter: radius 42, stroke 8 in a 100×100 box, the arc starting at the top.
export const RADIUS = 42
export const STROKE_WIDTH = 8
export const CIRCUMFERENCE = 2 * Math.PI * RADIUS

export function radialMeterFigures(rawValue: unknown, rawMax: unknown) {
  const maxNumber = typeof rawMax === 'number' && Number.isFinite(rawMax) && rawMax > 0 ? rawMax : 100
  const valueNumber = typeof rawValue === 'number' && Number.isFinite(rawValue) ? rawValue : 0
  const value = Math.min(Math.max(valueNumber, 0), maxNumber)
  const fraction = value / maxNumber
  return {
    value,
    max: maxNumber,
    fraction,
    radius: RADIUS,
    strokeWidth: STROKE_WIDTH,
    circumference: CIRCUMFERENCE,
    dashOffset: CIRCUMFERENCE * (1 - fraction),
  }
}
