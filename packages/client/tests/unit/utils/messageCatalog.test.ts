import { describe, expect, it } from 'vitest'
import { createI18n } from 'vue-i18n'
import { deepMerge } from '~/utils/deepMerge'
import { applyContentOverrides, buildLocaleMessages, escapeMessageText } from '~/utils/messageCatalog'

describe('deepMerge', () => {
  it.each([
    ['records merge recursively', [{ a: { b: 1, c: 2 } }, { a: { c: 3 } }], { a: { b: 1, c: 3 } }],
    ['lists replace', [{ a: [1, 2] }, { a: [3] }], { a: [3] }],
    ['a record replaces a text', [{ a: 'x' }, { a: { b: 1 } }], { a: { b: 1 } }],
    ['a text replaces a record', [{ a: { b: 1 } }, { a: 'x' }], { a: 'x' }],
    ['fragments apply left to right', [{ a: 1 }, { a: 2 }, { a: 3, b: 4 }], { a: 3, b: 4 }],
    ['non-records are skipped', [{ a: 1 }, null, [1], 'x'], { a: 1 }],
  ])('%s', (_name, fragments, expected) => {
    expect(deepMerge(...fragments)).toEqual(expected)
  })

  it('never shares nested records with its inputs', () => {
    const base = { a: { b: 1 } }
    const merged = deepMerge<{ a: { b: number } }>(base)
    merged.a.b = 2
    expect(base.a.b).toBe(1)
  })
})

describe('applyContentOverrides', () => {
  const catalogue = { dashboard: { pageTitle: 'Dashboard', hint: 'Hi' }, nav: 'flat' }

  it.each([
    ['sets a nested key', { 'dashboard.pageTitle': 'Home base' }, { dashboard: { pageTitle: 'Home base', hint: 'Hi' }, nav: 'flat' }],
    ['trims parts and drops empty ones', { ' dashboard . . hint ': 'Hello' }, { dashboard: { pageTitle: 'Dashboard', hint: 'Hello' }, nav: 'flat' }],
    ['replaces a non-record on the way', { 'nav.dashboard': 'Home' }, { dashboard: catalogue.dashboard, nav: { dashboard: 'Home' } }],
    ['creates missing namespaces', { 'x.y': 'z' }, { ...catalogue, x: { y: 'z' } }],
    ['ignores an empty key and non-text values', { ' . ': 'a', 'dashboard.hint': 3 }, catalogue],
  ])('%s', (_name, overrides, expected) => {
    expect(applyContentOverrides(catalogue, overrides)).toEqual(expected)
  })

  it('leaves the shipped catalogue untouched, so removing an override restores it', () => {
    applyContentOverrides(catalogue, { 'dashboard.pageTitle': 'Changed' })
    expect(catalogue.dashboard.pageTitle).toBe('Dashboard')
  })
})

function translator(messages: Record<string, unknown>, brand = { name: 'TullyForge', assistantName: 'Tully' }, overrides?: Record<string, string>) {
  const i18n = createI18n({
    legacy: false,
    locale: 'fr-FR',
    fallbackLocale: 'en-US',
    missingWarn: false,
    fallbackWarn: false,
    messages: {
      'en-US': buildLocaleMessages(messages, brand, overrides),
      'fr-FR': buildLocaleMessages({ only: 'Seulement en français' }, brand, overrides),
    } as any,
  })
  return i18n.global
}

describe('messages through vue-i18n', () => {
  const messages = {
    meta: { title: '{brand}' },
    errorPage: { title: '{brand} ran into an error' },
    chat: { greeting: 'Ask {assistant} about {topic}' },
    resumes: { count: '{count} resume | {count} resumes' },
    email: { placeholder: "you{'@'}studio.test" },
  }

  it('fills brand and assistant names, and leaves missing values empty', () => {
    const { t } = translator(messages)
    expect(t('errorPage.title')).toBe('TullyForge ran into an error')
    expect(t('chat.greeting', { topic: 'jobs' })).toBe('Ask Tully about jobs')
    expect(t('chat.greeting')).toBe('Ask Tully about ')
  })

  it('shows a brand name with syntax characters literally', () => {
    const { t } = translator(messages, { name: 'Forge {x} | @home 100%', assistantName: 'A|B' })
    expect(t('meta.title')).toBe('Forge {x} | @home 100%')
    expect(t('chat.greeting', { topic: 't' })).toBe('Ask A|B about t')
    expect(escapeMessageText('a{b')).toBe("a{'{'}b")
  })

  it('selects the first plural form for 1 and the second otherwise', () => {
    const { t } = translator(messages)
    expect(t('resumes.count', 1)).toBe('1 resume')
    expect(t('resumes.count', 2)).toBe('2 resumes')
    expect(t('resumes.count', 0)).toBe('0 resumes')
  })

  it('writes literal placeholders, falls back to English, and returns unknown keys as they are', () => {
    const { t } = translator(messages)
    expect(t('email.placeholder')).toBe('you@studio.test')
    expect(t('only')).toBe('Seulement en français')
    expect(t('errorPage.title')).toBe('TullyForge ran into an error')
    expect(t('nope.missing')).toBe('nope.missing')
  })

  it.each([
    ['a bare at sign', 'Mail us @ home', 'Mail us @ home'],
    ['an unclosed brace', 'Broken {name', 'Broken {name'],
    ['a stray closing brace', 'Oops } here', 'Oops } here'],
  ])('shows an override with %s literally instead of failing every lookup', (_name, override, expected) => {
    const { t } = translator(messages, undefined, { 'errorPage.title': override })
    expect(t('errorPage.title')).toBe(expected)
  })

  it('applies content overrides with the brand placeholders filled', () => {
    const { t } = translator(messages, { name: 'Studio Hub', assistantName: 'Ava' }, { 'errorPage.title': '{brand} hit a snag' })
    expect(t('errorPage.title')).toBe('Studio Hub hit a snag')
  })
})
