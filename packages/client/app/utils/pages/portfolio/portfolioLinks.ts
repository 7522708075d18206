// Which stored addresses become links. A portfolio's texts are the user's own, but a `javascript:` or `data:` address
// would run in the page when clicked, so only web addresses and a plain e-mail address are linked.

/** The address when it is an absolute http(s) URL; otherwise nothing. */
export function webLink(value: string | undefined | null): string | undefined {
  const trimmed = value?.trim()
  if (!trimmed) return undefined
  try {
    const url = new URL(trimmed)
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : undefined
  }
  catch {
    return undefined
  }
}

// One address, nothing that would add recipients or headers (`?`, `&`, `,`, `;`) or leave the scheme part.
const PLAIN_EMAIL = /^[^\s@?&#,;:/\\<>"'%]+@[^\s@?&#,;:/\\<>"'%]+\.[^\s@?&#,;:/\\<>"'%]+$/

/** A `mailto:` link for one plain e-mail address; otherwise nothing. */
export function mailtoLink(value: string | undefined | null): string | undefined {
  const trimmed = value?.trim()
  return trimmed && PLAIN_EMAIL.test(trimmed) ? `mailto:${trimmed}` : undefined
}
