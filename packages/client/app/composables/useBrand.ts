// The brand service: the resolved brand from the held settings and the CSS variables of the current theme.
import { computed } from 'vue'
import type { Brand } from '~/utils/shell/brand'
import type { ThemeName } from '~/utils/shell/theme'
import { brandCssVariables, resolveBrand } from '~/utils/shell/brand'
import { LIGHT_THEME } from '~/utils/shell/theme'

export function useBrand() {
  // The settings store keeps the normalised record in this slot; no settings means the default brand.
  const settings = useState<{ brandSettings?: unknown } | null>('app-settings', () => null)
  const theme = useState<ThemeName>('app-theme', () => LIGHT_THEME)
  const resolvedBrand = computed<Brand>(() => resolveBrand(settings.value?.brandSettings))
  const brandCssVars = computed(() => brandCssVariables(resolvedBrand.value, theme.value))
  return { resolvedBrand, brandCssVars }
}
