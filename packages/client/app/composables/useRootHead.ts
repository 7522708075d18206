// The document head the root component keeps current: title template, theme attribute, icons, brand fonts, meta.
import { computed } from 'vue'
import { useI18n } from 'vue-i18n'
import { useBrand } from './useBrand'
import { useTheme } from './useTheme'

export function useRootHead() {
  const { t, locale } = useI18n()
  const { theme } = useTheme()
  const { resolvedBrand } = useBrand()
  const brandName = computed(() => resolvedBrand.value.name)
  const metaTitle = computed(() => t('meta.title', { brand: brandName.value }))

  useHead({
    titleTemplate: (title?: string) => (title ? `${title} | ${brandName.value}` : brandName.value),
    // The head manager owns <html> attributes, so the language goes through it too (a direct write is undone).
    htmlAttrs: { 'data-theme': theme, 'lang': locale },
    link: computed(() => {
      const stylesheet = resolvedBrand.value.typography.fontStylesheetUrl.trim()
      return [
        { key: 'icon', rel: 'icon' as const, type: 'image/svg+xml', href: resolvedBrand.value.faviconPath },
        // Valid HTML, but missing from the head manager's list of link relations.
        { key: 'alternate-icon', rel: 'alternate icon' as string as 'icon', type: 'image/svg+xml', href: resolvedBrand.value.faviconPath },
        ...(stylesheet ? [{ key: 'brand-fonts', rel: 'stylesheet' as const, href: stylesheet }] : []),
      ]
    }),
  })

  useSeoMeta({
    title: () => resolvedBrand.value.content.defaultTitle || metaTitle.value,
    description: () => resolvedBrand.value.content.defaultDescription,
    ogTitle: () => metaTitle.value,
    ogDescription: () => t('meta.description'),
  })

  return { brandName }
}
