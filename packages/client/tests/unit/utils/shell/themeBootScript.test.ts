// The entry document's theme script, run as the browser runs it, against the cookies the app writes.
import { afterEach, describe, expect, it } from 'vitest'
import { THEME_BOOT_SCRIPT } from '~/utils/shell/themeBootScript'

function clearCookies() {
  for (const entry of document.cookie.split(';')) {
    const name = entry.split('=')[0]?.trim()
    if (name) document.cookie = `${name}=; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/`
  }
}

afterEach(() => {
  clearCookies()
  document.documentElement.removeAttribute('data-theme')
})

describe('the entry document\'s theme script', () => {
  it.each([
    ['tully-theme=business', 'business'],
    ['tully-theme=tully-dark', 'business'],
    ['tully-theme=corporate', 'corporate'],
    ['tully-theme=tully-light', 'corporate'],
    ['tully-theme=%20business%20', 'business'],
    ['tully-theme=neon', 'corporate'],
    ['my-tully-theme=business', null],
    ['tully-locale=ja-JP', null],
  ])('with the cookie %s marks the root as %s', (cookie, theme) => {
    document.cookie = `${cookie}; path=/`
    new Function(THEME_BOOT_SCRIPT)()
    expect(document.documentElement.getAttribute('data-theme')).toBe(theme)
  })

  it('is one fixed text, so its hash in the host\'s content policy holds across builds', () => {
    expect(THEME_BOOT_SCRIPT).not.toMatch(/\n/)
    expect(THEME_BOOT_SCRIPT).toContain("'business'")
  })
})
