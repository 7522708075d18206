// An English i18n instance built from the shipped en-US catalogue files, for mounting components.
import { createI18n } from 'vue-i18n'

const files = import.meta.glob<{ default: Record<string, unknown> }>('../../../../app/locales/en-US/*.json', { eager: true })

// Shared words the kit reads from `common`, used until that catalogue file is present.
const COMMON_FALLBACK = {
  loading: 'Loading',
  exportMenu: { formatAria: '{action} {format}', formats: { pdf: 'PDF', docx: 'DOCX' } },
}

export function englishMessages(): Record<string, unknown> {
  const messages: Record<string, unknown> = { common: COMMON_FALLBACK }
  for (const [path, module] of Object.entries(files)) {
    const namespace = path.split('/').pop()!.replace(/\.json$/, '')
    messages[namespace] = module.default
  }
  return messages
}

export function testI18n() {
  return createI18n({ legacy: false, locale: 'en-US', fallbackLocale: 'en-US', messages: { 'en-US': englishMessages() as never } })
}
