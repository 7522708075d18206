// The frame every page shares (sidebar, navigation bar, search dialog) and the gamification texts are translated in
// full: a key left to the English fallback shows English in the middle of a Spanish, French or Japanese window.
import { describe, expect, it } from 'vitest'
import { loadPageCatalogues, loadPageTranslations, PAGE_NAMESPACES } from '~/locales'
import { LOCALE_TRANSLATIONS, SHIPPED_CATALOGUES } from '../support/catalogues'
import { deepMerge } from '~/utils/deepMerge'
import { SHIPPED_LOCALES } from '~/utils/locales'

const SHELL_NAMESPACES = ['nav', 'layout', 'a11y', 'workspaceSearch', 'quickFab', 'gamificationPage', 'gamificationCatalog', 'xpBar', 'xpLevels']

function leaves(tree: unknown, prefix = ''): Array<[string, unknown]> {
  if (typeof tree !== 'object' || tree === null || Array.isArray(tree)) return [[prefix, tree]]
  return Object.entries(tree).flatMap(([key, value]) => leaves(value, prefix ? `${prefix}.${key}` : key))
}

// Words French spells exactly as English does.
const SAME_WORDS: Readonly<Record<string, readonly string[]>> = {
  'fr-FR': ['Studios', 'Studio', 'Portfolio', 'Gamification', 'Intelligence', 'Page', 'Version {version}', 'Notifications', 'Suggestions'],
}

const lookup = (tree: unknown, key: string) => key.split('.').reduce<any>((node, part) => node?.[part], tree)
// Texts that read the same in every language: only placeholders, figures, "XP" and punctuation.
const languageFree = (text: string) => !/\p{L}{3,}/u.test(text.replace(/\{\w+\}/g, ''))

// The entry's catalogues and the page catalogues together (the gamification page's texts load with its page).
const english = deepMerge(SHIPPED_CATALOGUES['en-US'], (await loadPageCatalogues(PAGE_NAMESPACES))['en-US'])
const pageTranslations = await loadPageTranslations(PAGE_NAMESPACES)

describe('shell and gamification texts', () => {
  it.each(SHIPPED_LOCALES.filter(locale => locale !== 'en-US'))('are all translated in %s, none left as an English copy', (locale) => {
    const translated = deepMerge(LOCALE_TRANSLATIONS[locale], pageTranslations[locale])
    const problems = SHELL_NAMESPACES.flatMap(namespace => leaves(lookup(english, namespace), namespace)
      .flatMap(([key, english]) => {
        const own = lookup(translated, key)
        if (typeof own !== 'string') return [`${key}: missing`]
        const sameWord = SAME_WORDS[locale]?.includes(own) ?? false
        if (own === english && typeof english === 'string' && !languageFree(english) && !sameWord) return [`${key}: English copy`]
        return []
      }))
    expect(problems).toEqual([])
  })
})
