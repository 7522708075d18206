// Texts the chat bubble derives from its message: the time, the avatar letter and the spoken label.

export function formatBubbleTime(timestamp: unknown, locale?: string): string {
  if (typeof timestamp !== 'string' && typeof timestamp !== 'number') return ''
  const date = new Date(timestamp)
  if (Number.isNaN(date.getTime())) return ''
  const candidates = [locale, typeof navigator !== 'undefined' ? navigator.language : undefined, 'en-US']
  for (const candidate of candidates) {
    if (!candidate) continue
    try {
      return new Intl.DateTimeFormat(candidate, { hour: 'numeric', minute: '2-digit' }).format(date)
    }
    catch {
      // An invalid locale tag: try the next one.
    }
  }
  return ''
}

export const avatarLetter = (label: unknown): string =>
  typeof label === 'string' && label.trim() !== '' ? label.trim().charAt(0).toUpperCase() : '?'

export function bubbleAriaLabel(parts: { label: string, timeText?: string, streamingText?: string }): string {
  return [parts.label, parts.timeText, parts.streamingText].filter(part => part && part.trim() !== '').join(', ')
}
