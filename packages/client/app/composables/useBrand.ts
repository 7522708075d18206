// The brand service: the resolved brand from the held settings and the CSS variables of the current theme.
import { computed } from 'vue'
import type { Brand } from '~/utils/shell/brand'
import type { ThemeName } from '~/utils/shell/theme'
import { brandCssVariables, resolveBrand } from '~/utils/shell/brand'
import { LIGHT_THEME } from '~/utils/shell/theme'
import { STATE_SLOTS } from '~/utils/stateSlots'
import { useSettingsStore } from '~/stores/settings'

export function useBrand() {
  // The brand follows the settings store's record; no settings means the default brand.
  const { settings } = useSettingsStore()
  const theme = useState<ThemeName>(STATE_SLOTS.appTheme, () => LIGHT_THEME)
  const resolvedBrand = computed<Brand>(() => resolveBrand(settings.value?.brandSettings))
  const brandCssVars = computed(() => brandCssVariables(resolvedBrand.value, theme.value))
  return { resolvedBrand, brandCssVars }
}
