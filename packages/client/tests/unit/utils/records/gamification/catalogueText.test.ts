import { describe, expect, it } from 'vitest'
import { createI18n } from 'vue-i18n'
import { loadPageCatalogues, PAGE_NAMESPACES } from '~/locales'
import { SHIPPED_CATALOGUES } from '../../../support/catalogues'
import { deepMerge } from '~/utils/deepMerge'
import { achievementText, challengeCategoryLabel, challengeText } from '~/utils/records/gamification/catalogueText'
import { PLURAL_RULES, SHIPPED_LOCALES, type AppLocale } from '~/utils/locales'

// The gamification page's own texts load with its page; here they join the entry's catalogues.
const pageCatalogues = await loadPageCatalogues(PAGE_NAMESPACES)

function lookupFor(locale: AppLocale) {
  const i18n = createI18n({
    legacy: false, locale, fallbackLocale: 'en-US', pluralRules: { ...PLURAL_RULES },
    messages: Object.fromEntries(SHIPPED_LOCALES.map(code => [code, deepMerge(SHIPPED_CATALOGUES[code], pageCatalogues[code])])) as never,
  })
  const { t, te } = i18n.global
  return { t: (key: string, values?: Record<string, unknown>, count?: number) => (count === undefined ? t(key, values ?? {}) : t(key, values ?? {}, count)), te: (key: string) => te(key, locale) || te(key, 'en-US') }
}

describe('counts and labels in every locale', () => {
  it.each<[AppLocale, number, string, string]>([
    ['en-US', 1, '1 challenge completed', 'day in a row'],
    ['en-US', 0, '0 challenges completed', 'days in a row'],
    ['en-US', 3, '3 challenges completed', 'days in a row'],
    ['es-ES', 1, '1 reto completado', 'día seguido'],
    ['es-ES', 2, '2 retos completados', 'días seguidos'],
    ['fr-FR', 0, '0 défi terminé', 'jour d\'affilée'],
    ['fr-FR', 1, '1 défi terminé', 'jour d\'affilée'],
    ['fr-FR', 2, '2 défis terminés', 'jours d\'affilée'],
    ['ja-JP', 1, '1 件のチャレンジを達成', '日連続'],
    ['ja-JP', 4, '4 件のチャレンジを達成', '日連続'],
  ])('%s with %i: "%s" and "%s"', (locale, count, completed, streak) => {
    const { t } = lookupFor(locale)
    expect(t('gamificationPage.trends.challengesCompleted', { count }, count)).toBe(completed)
    expect(t('gamificationPage.summary.currentStreakDesc', {}, count)).toBe(streak)
  })

  it.each<[AppLocale, string, string]>([
    ['en-US', 'job_search', 'Job search'],
    ['es-ES', 'job_search', 'Búsqueda de empleo'],
    ['fr-FR', 'skill_building', 'Développement des compétences'],
    ['ja-JP', 'profile', 'プロフィール'],
    // A category the catalogue does not know yet, and one that is not an id at all, show as sent.
    ['en-US', 'speedrun', 'speedrun'],
    ['en-US', 'toString', 'toString'],
  ])('%s labels the category %s as "%s"', (locale, category, label) => {
    expect(challengeCategoryLabel(category, lookupFor(locale))).toBe(label)
  })
})

describe('achievement and challenge texts by id', () => {
  const scout = { id: 'scout_party', name: 'Scout Party', description: 'Save 3 jobs today.' }

  it.each<[AppLocale, Record<string, unknown>, { name: string, description: string }]>([
    ['es-ES', scout, { name: 'Grupo de exploración', description: 'Guarda hoy 3 empleos.' }],
    ['ja-JP', scout, { name: '偵察隊', description: '今日、求人を3件保存する。' }],
    ['en-US', scout, { name: 'Scout Party', description: 'Save 3 jobs today.' }],
    // The stack may add a challenge before the catalogue knows it: its English text stays.
    ['fr-FR', { id: 'new_one', name: 'New One', description: 'Something new.' }, { name: 'New One', description: 'Something new.' }],
    ['fr-FR', { id: '../x', name: 'Odd', description: 'Odd id.' }, { name: 'Odd', description: 'Odd id.' }],
  ])('%s shows %o', (locale, record, expected) => {
    expect(challengeText(record, lookupFor(locale))).toEqual(expected)
  })

  it('translates an achievement, and keeps a hidden one secret until it is unlocked', () => {
    const owl = { id: 'night_owl', name: 'Hidden Achievement', description: 'Keep playing to reveal this achievement.', hidden: true }
    expect(achievementText({ ...owl, unlocked: false }, lookupFor('fr-FR'))).toEqual({
      name: 'Succès caché', description: 'Continuez à jouer pour révéler ce succès.',
    })
    expect(achievementText({ ...owl, unlocked: true }, lookupFor('fr-FR'))).toEqual({
      name: 'Oiseau de nuit', description: 'Progressez entre minuit et 5 h du matin.',
    })
    expect(achievementText({ id: 'bookmarked', name: 'Bookmarked', description: 'Save your first job.', unlocked: false }, lookupFor('es-ES')).name)
      .toBe('Guardado')
  })
})
