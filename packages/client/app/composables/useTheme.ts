// The theme service: the theme slot (`STATE_SLOTS.appTheme`), the `tully-theme` cookie and the root element's theme.
import { readonly } from 'vue'
import type { ThemeName } from '~/utils/shell/theme'
import { STATE_SLOTS } from '~/utils/stateSlots'
import { initThemeWith, LIGHT_THEME, normalizeTheme, otherTheme, THEME_COOKIE, THEME_COOKIE_MAX_AGE_SECONDS } from '~/utils/shell/theme'

export function useTheme() {
  const theme = useState<ThemeName>(STATE_SLOTS.appTheme, () => LIGHT_THEME)
  // Stored as the bare name (no JSON quoting) so the cookie reads the same everywhere.
  const cookie = useCookie<string | null>(THEME_COOKIE, {
    path: '/',
    sameSite: 'lax',
    maxAge: THEME_COOKIE_MAX_AGE_SECONDS,
    encode: value => value ?? '',
    decode: value => value ?? null,
    default: () => null,
  })

  function setTheme(next: unknown, options: { persist?: boolean } = {}) {
    const normalized = normalizeTheme(next)
    theme.value = normalized
    if (options.persist ?? true) cookie.value = normalized
  }

  function initTheme(preferred?: unknown) {
    initThemeWith({
      readCookie: () => cookie.value,
      prefersDark: () => typeof window !== 'undefined' && window.matchMedia?.('(prefers-color-scheme: dark)').matches === true,
      setTheme,
    }, preferred)
  }

  return {
    theme: readonly(theme),
    setTheme,
    toggleTheme: () => setTheme(otherTheme(theme.value)),
    initTheme,
  }
}
