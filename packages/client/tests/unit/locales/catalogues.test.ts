// The shipped catalogues themselves: every message must compile, and no locale may add a key English lacks.
import { baseCompile } from '@intlify/message-compiler'
import { describe, expect, it } from 'vitest'
import { loadPageCatalogues, PAGE_NAMESPACES } from '~/locales'
import { LOCALE_TRANSLATIONS, SHIPPED_CATALOGUES } from '../support/catalogues'
import { SHIPPED_LOCALES } from '~/utils/locales'

function leaves(tree: unknown, prefix = ''): Array<[string, unknown]> {
  if (typeof tree !== 'object' || tree === null || Array.isArray(tree)) return [[prefix, tree]]
  return Object.entries(tree).flatMap(([key, value]) => leaves(value, prefix ? `${prefix}.${key}` : key))
}

describe('catalogues', () => {
  const english = new Set(leaves(SHIPPED_CATALOGUES['en-US']).map(([key]) => key))

  it.each(SHIPPED_LOCALES.filter(locale => locale !== 'en-US'))('%s adds no key that en-US lacks', (locale) => {
    const extra = leaves(LOCALE_TRANSLATIONS[locale] ?? {}).map(([key]) => key).filter(key => !english.has(key))
    expect(extra).toEqual([])
  })

  it.each(SHIPPED_LOCALES)('%s has every English key, all texts that compile', (locale) => {
    const entries = leaves(SHIPPED_CATALOGUES[locale])
    expect(new Set(entries.map(([key]) => key))).toEqual(english)
    const broken: string[] = []
    for (const [key, text] of entries) {
      if (typeof text !== 'string') {
        broken.push(`${key}: not text`)
        continue
      }
      baseCompile(text, { onError: error => broken.push(`${key}: ${error.message}`) })
    }
    expect(broken).toEqual([])
  })

  it.each([
    ['en-US', 'meta.title', '{brand}'],
    ['es-ES', 'meta.title', '{brand} - Asistente de Carrera con IA'],
    ['fr-FR', 'meta.title', '{brand} - Assistant de Carrière IA'],
    ['ja-JP', 'meta.title', '{brand} - AIキャリアアシスタント'],
    ['fr-FR', 'apiErrors.settings.fetchFailed', 'Failed to fetch settings'],
    ['es-ES', 'apiErrors.settings.fetchFailed', 'No se pudo obtener la configuración'],
    ['ja-JP', 'common.exportMenu.formats.pdf', 'PDF'],
  ])('%s %s', (locale, key, expected) => {
    const value = key.split('.').reduce<any>((node, part) => node?.[part], SHIPPED_CATALOGUES[locale as 'en-US'])
    expect(value).toBe(expected)
  })
})

describe('page catalogues', () => {
  it.each(SHIPPED_LOCALES)('%s has exactly the English keys of the page namespaces, all texts that compile', async (locale) => {
    const catalogues = await loadPageCatalogues(PAGE_NAMESPACES)
    const english = leaves(catalogues['en-US']).map(([key]) => key)
    expect(english.length).toBeGreaterThan(0)
    expect(Object.keys(catalogues[locale]).sort()).toEqual([...PAGE_NAMESPACES].sort())
    const entries = leaves(catalogues[locale])
    expect(new Set(entries.map(([key]) => key))).toEqual(new Set(english))
    const broken: string[] = []
    for (const [key, text] of entries) {
      if (typeof text !== 'string') broken.push(`${key}: not text`)
      else baseCompile(text, { onError: error => broken.push(`${key}: ${error.message}`) })
    }
    expect(broken).toEqual([])
  })

  it('keeps the page namespaces out of the catalogues every page carries', () => {
    for (const namespace of PAGE_NAMESPACES) expect(SHIPPED_CATALOGUES['en-US']).not.toHaveProperty(namespace)
  })
})
