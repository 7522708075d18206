// Theme names, the cookie rule and the sequence-numbered toggle; the reactive service is built on these.

export const LIGHT_THEME = 'corporate'
export const DARK_THEME = 'business'
export type ThemeName = typeof LIGHT_THEME | typeof DARK_THEME

export const THEME_COOKIE = 'tully-theme'
export const THEME_COOKIE_MAX_AGE_SECONDS = 365 * 24 * 60 * 60

/** `tully-dark` and `business` mean dark; every other value, `tully-light` included, means light. */
export function normalizeTheme(value: unknown): ThemeName {
  const text = typeof value === 'string' ? value.trim() : ''
  return text === 'tully-dark' || text === DARK_THEME ? DARK_THEME : LIGHT_THEME
}

export const otherTheme = (theme: ThemeName): ThemeName => (theme === DARK_THEME ? LIGHT_THEME : DARK_THEME)

export interface ThemeSetter {
  (theme: ThemeName, options?: { persist?: boolean }): void
}

/**
 * Toggle that switches at once and saves in the background. Each toggle takes a sequence number and only the
 * latest one's outcome is applied, so a slow failing save cannot undo a newer choice.
 */
export function createThemeToggle(deps: {
  current: () => ThemeName
  setTheme: ThemeSetter
  save: (theme: ThemeName) => Promise<boolean>
}) {
  let sequence = 0
  return async function toggleAndSave(): Promise<void> {
    const previous = deps.current()
    const next = otherTheme(previous)
    const mine = ++sequence
    deps.setTheme(next, { persist: false })
    let saved = false
    try {
      saved = await deps.save(next)
    }
    catch {
      saved = false
    }
    if (mine !== sequence) return
    if (saved) deps.setTheme(next, { persist: true })
    else deps.setTheme(previous, { persist: false })
  }
}

export interface ThemeInitDeps {
  readCookie: () => string | undefined | null
  prefersDark: () => boolean
  setTheme: ThemeSetter
}

/** Start-up choice: preferred theme, else the cookie (rewritten only when normalising changed it), else the system. */
export function initThemeWith(deps: ThemeInitDeps, preferred?: unknown): void {
  if (preferred !== undefined && preferred !== null && preferred !== '') {
    deps.setTheme(normalizeTheme(preferred), { persist: true })
    return
  }
  const stored = deps.readCookie()
  if (typeof stored === 'string' && stored !== '') {
    const normalized = normalizeTheme(stored)
    deps.setTheme(normalized, { persist: normalized !== stored })
    return
  }
  if (deps.prefersDark()) deps.setTheme(DARK_THEME, { persist: false })
  else deps.setTheme(LIGHT_THEME, { persist: false })
}
