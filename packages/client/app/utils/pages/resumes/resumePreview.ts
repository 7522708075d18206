// How the preview document looks: the on-screen theme of each template, safe links and dates in the UI language.
import { readResumeTemplate, type Resume, type ResumeTemplate } from '../../records/resumes/resumeRecord'

export type HeaderStyle = 'left' | 'centered' | 'banner'
export type SkillsLayout = 'two-column' | 'inline-tags' | 'grouped'

export interface PreviewTheme {
  primary: string
  accent: string
  secondary: string
  text: string
  background: string
  headerStyle: HeaderStyle
  skillsLayout: SkillsLayout
}

const theme = (primary: string, accent: string, secondary: string, text: string, background: string, headerStyle: HeaderStyle, skillsLayout: SkillsLayout): PreviewTheme =>
  ({ primary, accent, secondary, text, background, headerStyle, skillsLayout })

export const PREVIEW_THEMES: Readonly<Record<ResumeTemplate, PreviewTheme>> = {
  'modern': theme('#2961ff', '#009687', '#636363', '#212121', '#fff', 'left', 'two-column'),
  'classic': theme('#333', '#737373', '#595959', '#1f1f1f', '#fff', 'left', 'two-column'),
  'creative': theme('#e81f63', '#f90', '#595959', '#212121', '#fff', 'centered', 'inline-tags'),
  'minimal': theme('#424242', '#8c8c8c', '#757575', '#1f1f1f', '#fff', 'left', 'inline-tags'),
  'google-xyz': theme('#4285f5', '#33a854', '#5e6369', '#212124', '#fff', 'left', 'inline-tags'),
  'gaming': theme('#8a2be3', '#ff0063', '#00ff87', '#f0f0f0', '#1a1a24', 'banner', 'grouped'),
  'executive': theme('#1a247d', '#c9b038', '#595959', '#1f1f1f', '#fff', 'centered', 'two-column'),
  'technical': theme('#00695c', '#0378bd', '#595959', '#1f1f1f', '#fff', 'left', 'grouped'),
}

export function previewTemplate(resume: Pick<Resume, 'template'> | null | undefined): ResumeTemplate {
  return readResumeTemplate(resume?.template)
}

const SAFE_SCHEME = /^(?:https?:|mailto:|tel:)/i
// A bare host address such as "github.com/ada" gets https; anything with another scheme stays text.
const BARE_HOST = /^(?:www\.)?[a-z0-9-]+(?:\.[a-z0-9-]+)+(?:[/?#]|$)/i

/** The address a link may point to, or undefined when the text must stay plain text (any other scheme). */
export function safeLinkHref(value: string | undefined): string | undefined {
  const text = value?.trim()
  if (!text) return undefined
  if (SAFE_SCHEME.test(text)) {
    try {
      const url = new URL(text)
      return SAFE_SCHEME.test(url.protocol) ? url.href : undefined
    }
    catch {
      return undefined
    }
  }
  if (/^[a-z][a-z0-9+.-]*:/i.test(text) || text.startsWith('//')) return undefined
  return BARE_HOST.test(text) ? safeLinkHref(`https://${text}`) : undefined
}

export interface PreviewLink {
  kind: 'linkedIn' | 'github' | 'website'
  text: string
  href?: string
}

/** The header's link row: LinkedIn, GitHub and the portfolio as "Website", for those present. */
export function previewLinks(resume: Resume): PreviewLink[] {
  const info = resume.personalInfo ?? {}
  const entries: Array<[PreviewLink['kind'], string | undefined]> = [['linkedIn', info.linkedIn], ['github', info.github], ['website', info.portfolio]]
  return entries.flatMap(([kind, text]) => {
    if (!text) return []
    const link: PreviewLink = { kind, text }
    const href = safeLinkHref(text)
    if (href) link.href = href
    return [link]
  })
}

const MONTH_DATE = /^(\d{4})-(0[1-9]|1[0-2])$/

/** A `YYYY-MM` date as month and year in the UI language; any other text as written. */
export function formatResumeDate(value: string, locale: string): string {
  const match = MONTH_DATE.exec(value.trim())
  if (!match) return value
  const date = new Date(Date.UTC(Number(match[1]), Number(match[2]) - 1, 1))
  return new Intl.DateTimeFormat(locale, { year: 'numeric', month: 'short', timeZone: 'UTC' }).format(date)
}
