// The entry document's first script: it reads the saved theme from the cookie and marks the root element before
// anything is painted, so the loading screen already shows a saved dark theme instead of flashing the light one
// until the app has started. An inline script and not CSS: a stylesheet cannot read a cookie. It is a fixed text
// (the host hashes every inline script of the entry documents), and it mirrors `normalizeTheme`.
import { DARK_THEME, LIGHT_THEME, THEME_COOKIE } from './theme'

export const THEME_BOOT_SCRIPT = `(function(){try{var m=document.cookie.match(/(?:^|;\\s*)${THEME_COOKIE}=([^;]*)/);`
  + `if(!m)return;var v=decodeURIComponent(m[1]).trim();`
  + `document.documentElement.setAttribute('data-theme',v==='tully-dark'||v==='${DARK_THEME}'?'${DARK_THEME}':'${LIGHT_THEME}')`
  + `}catch(e){}})()`
