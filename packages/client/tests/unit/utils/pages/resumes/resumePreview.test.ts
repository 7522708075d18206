import { describe, expect, it } from 'vitest'
import { readResume, RESUME_TEMPLATES } from '~/utils/records/resumes/resumeRecord'
import { formatResumeDate, PREVIEW_THEMES, previewLinks, previewTemplate, safeLinkHref } from '~/utils/pages/resumes/resumePreview'
import { previewSections } from '~/utils/pages/resumes/resumeSections'

describe('preview themes', () => {
  it('gives each template its colours, header and skills layout', () => {
    const rows = RESUME_TEMPLATES.map(template => [template, PREVIEW_THEMES[template].primary, PREVIEW_THEMES[template].headerStyle, PREVIEW_THEMES[template].skillsLayout])
    expect(rows).toEqual([
      ['modern', '#2961ff', 'left', 'two-column'],
      ['classic', '#333', 'left', 'two-column'],
      ['creative', '#e81f63', 'centered', 'inline-tags'],
      ['minimal', '#424242', 'left', 'inline-tags'],
      ['google-xyz', '#4285f5', 'left', 'inline-tags'],
      ['gaming', '#8a2be3', 'banner', 'grouped'],
      ['executive', '#1a247d', 'centered', 'two-column'],
      ['technical', '#00695c', 'left', 'grouped'],
    ])
    expect(PREVIEW_THEMES.gaming).toMatchObject({ background: '#1a1a24', text: '#f0f0f0' })
  })

  it('styles an unknown template as modern', () => {
    expect([previewTemplate({ template: 'neon' as never }), previewTemplate(null)]).toEqual(['modern', 'modern'])
  })
})

describe('links', () => {
  it.each([
    ['https://linkedin.com/in/ada', 'https://linkedin.com/in/ada'],
    ['github.com/ada', 'https://github.com/ada'],
    ['www.ada.dev', 'https://www.ada.dev/'],
    ['mailto:ada@example.org', 'mailto:ada@example.org'],
    ['tel:+15550100', 'tel:+15550100'],
    ['javascript:alert(1)', undefined],
    ['JavaScript:alert(1)', undefined],
    ['file:///etc/passwd', undefined],
    ['data:text/html,<b>x</b>', undefined],
    ['//evil.example', undefined],
    ['Ada Lovelace', undefined],
    ['', undefined],
  ])('%s links to %s', (text, href) => {
    expect(safeLinkHref(text)).toBe(href)
  })

  it('shows only the addresses present and keeps an unsafe one as text', () => {
    expect(previewLinks(readResume({ personalInfo: { github: 'github.com/ada' } })!)).toEqual([{ kind: 'github', text: 'github.com/ada', href: 'https://github.com/ada' }])
    expect(previewLinks(readResume({ personalInfo: { linkedIn: 'javascript:x', portfolio: 'https://ada.dev' } })!)).toEqual([
      { kind: 'linkedIn', text: 'javascript:x' },
      { kind: 'website', text: 'https://ada.dev', href: 'https://ada.dev/' },
    ])
    expect(previewLinks(readResume({})!)).toEqual([])
  })
})

describe('document content', () => {
  it.each([
    ['2024-03', 'en-US', 'Mar 2024'],
    ['2024-03', 'fr-FR', 'mars 2024'],
    ['2024', 'en-US', '2024'],
    ['Add date', 'en-US', 'Add date'],
    ['2024-13', 'en-US', '2024-13'],
  ])('shows date %s in %s as %s', (value, locale, shown) => {
    expect(formatResumeDate(value, locale)).toBe(shown)
  })

  it('orders the sections and leaves out empty ones', () => {
    const full = readResume({
      summary: 'S', experience: [{ title: 'T', company: 'C', startDate: '2020' }], education: [{ degree: 'D', field: 'F', school: 'S', year: '2020' }],
      skills: { gaming: ['Speedrunning'] }, projects: [{ title: 'P', description: 'D' }], gamingExperience: { genres: 'RPG' },
    })!
    expect(previewSections(full)).toEqual(['header', 'summary', 'experience', 'education', 'skills', 'projects', 'gaming'])
    expect(previewSections(readResume({ skills: {}, gamingExperience: { platforms: 'PC' } })!)).toEqual(['header'])
  })
})
