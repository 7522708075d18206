// Relative times, dates and locale names in the current locale.
import { useI18n } from 'vue-i18n'
import { localeDisplayName } from '~/utils/locales'
import { formatDateValue, formatRelativeDays, formatRelativeSeconds } from '~/utils/relativeTime'

export function useLocaleFormat() {
  const { t, locale, fallbackLocale } = useI18n()
  const translate = (key: string, values?: Record<string, unknown>) => (values ? t(key, values) : t(key))
  return {
    relativeSeconds: (value: unknown) => formatRelativeSeconds(value, translate),
    relativeDays: (value: unknown) => formatRelativeDays(value, translate),
    formatDate: (value: unknown, options?: Intl.DateTimeFormatOptions) => formatDateValue(value, locale.value, fallbackLocale.value, options),
    localeName: (code: string) => localeDisplayName(code, key => t(key)),
  }
}
