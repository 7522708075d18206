// XP level titles and features are catalogue texts: every locale translates each one itself, and the cards show the
// current locale's words, never the English ones.
import { mount, RouterLinkStub } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { createI18n } from 'vue-i18n'
import DashboardGamificationCard from '~/components/dashboard/DashboardGamificationCard.vue'
import GamificationSummaryCard from '~/components/gamification/GamificationSummaryCard.vue'
import { LOCALE_TRANSLATIONS, SHIPPED_CATALOGUES } from '../support/catalogues'
import { BASE_LOCALE, SHIPPED_LOCALES, type AppLocale } from '~/utils/locales'
import { XP_LEVELS } from '~/utils/records/gamification/xpLevels'

const mounted: Array<{ unmount: () => void }> = []
afterEach(() => mounted.splice(0).forEach(wrapper => wrapper.unmount()))

type LevelTexts = Record<string, { title?: unknown, feature?: unknown }>
const ownTexts = (locale: string) => (LOCALE_TRANSLATIONS[locale]?.xpLevels ?? {}) as LevelTexts
const shipped = (locale: AppLocale) => SHIPPED_CATALOGUES[locale].xpLevels as LevelTexts
const OTHER_LOCALES = SHIPPED_LOCALES.filter(locale => locale !== BASE_LOCALE)

function mountIn<T>(locale: AppLocale, component: T, props: Record<string, unknown>) {
  const i18n = createI18n({ legacy: false, locale, fallbackLocale: BASE_LOCALE, messages: SHIPPED_CATALOGUES as never })
  const wrapper = mount(component as never, { props, global: { plugins: [i18n], stubs: { NuxtLink: RouterLinkStub } } })
  mounted.push(wrapper)
  return wrapper
}

describe('XP level titles', () => {
  it('are keys only: the level table carries no display text', () => {
    for (const level of XP_LEVELS) expect(Object.keys(level).sort()).toEqual(['accent', 'id', 'level', 'maxXp', 'minXp'])
  })

  it.each(SHIPPED_LOCALES)('%s translates every level title and feature in its own catalogue file', (locale) => {
    const texts = ownTexts(locale)
    for (const { id } of XP_LEVELS) {
      expect(texts[id]?.title, `${locale} xpLevels.${id}.title`).toMatch(/\S/)
      expect(texts[id]?.feature, `${locale} xpLevels.${id}.feature`).toMatch(/\S/)
    }
  })

  it.each(OTHER_LOCALES)('%s shows none of the English titles or features', (locale) => {
    const english = shipped(BASE_LOCALE)
    const own = shipped(locale)
    const sameAsEnglish = XP_LEVELS.flatMap(({ id }) => (['title', 'feature'] as const)
      .filter(field => own[id]?.[field] === english[id]?.[field])
      .map(field => `${id}.${field}`))
    expect(sameAsEnglish).toEqual([])
  })

  it.each(SHIPPED_LOCALES)('the hub and the dashboard show the %s title of the level reached', (locale) => {
    const texts = shipped(locale)
    const progress = { xp: 3000, level: 8 }
    const summary = mountIn(locale, GamificationSummaryCard, {
      progress, levelProgress: 27, xpTarget: 3800, xpUntilNextLevel: 800, unlockedAchievementsCount: 0,
    })
    expect(summary.text()).toContain(`${texts.legend!.title} · ${texts.legend!.feature}`)
    const dashboard = mountIn(locale, DashboardGamificationCard, { progress })
    expect(dashboard.text()).toContain(String(texts.legend!.title))
    if (locale !== BASE_LOCALE) {
      const english = shipped(BASE_LOCALE).legend!
      for (const wrapper of [summary, dashboard]) {
        expect(wrapper.text()).not.toContain(String(english.title))
        expect(wrapper.text()).not.toContain(String(english.feature))
      }
    }
  })
})
