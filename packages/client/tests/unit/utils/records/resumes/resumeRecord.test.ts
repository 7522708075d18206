import { describe, expect, it } from 'vitest'
import { readResume, readResumeList, resumeTemplateLabel, RESUME_TEMPLATES } from '~/utils/records/resumes/resumeRecord'

const t = (key: string) => `t(${key})`

describe('résumé reader', () => {
  it('reads a full record and ignores what the client does not hold', () => {
    const resume = readResume({
      id: 'r1', name: 'Gameplay', summary: 'Ships games.', template: 'gaming', theme: 'dark', isDefault: true,
      createdAt: '2026-03-01T08:00:00.000Z',
      personalInfo: { name: 'Ada', email: 'ada@example.org', linkedIn: 'https://linkedin.example/ada', phone: 5550100, extra: 'x' },
      experience: [{ title: 'Engineer', company: 'Forge', startDate: '2024-01', description: 'Built tools', achievements: ['Cut load time', 7], technologies: 'C++' }],
      education: [{ degree: 'BSc', field: 'CS', school: 'Uni', year: '2020', gpa: '' }],
      projects: [{ title: 'Engine', description: 'A renderer', technologies: ['Vulkan'], link: 'https://example.org' }],
      skills: { technical: ['C++', 3], soft: 'Talking' },
      gamingExperience: { gameEngines: 'Unreal, Unity', shippedTitles: 12 },
    })
    expect(resume).toEqual({
      id: 'r1', name: 'Gameplay', summary: 'Ships games.', template: 'gaming', theme: 'dark', isDefault: true,
      personalInfo: { name: 'Ada', email: 'ada@example.org', linkedIn: 'https://linkedin.example/ada' },
      experience: [{ title: 'Engineer', company: 'Forge', startDate: '2024-01', description: 'Built tools', achievements: ['Cut load time'], technologies: [] }],
      education: [{ degree: 'BSc', field: 'CS', school: 'Uni', year: '2020' }],
      projects: [{ title: 'Engine', description: 'A renderer', technologies: ['Vulkan'], link: 'https://example.org' }],
      skills: { technical: ['C++'], soft: [], gaming: [] },
      gamingExperience: { gameEngines: 'Unreal, Unity' },
    })
  })

  it.each([
    ['no template', undefined, 'modern'],
    ['an unknown template', 'neon', 'modern'],
    ['a template in other case', 'Gaming', 'modern'],
    ['a listed template', 'google-xyz', 'google-xyz'],
  ])('reads %s as %s', (_case, template, expected) => {
    expect(readResume({ template })?.template).toBe(expected)
  })

  it.each([
    ['dark', 'dark'], ['Dark', 'light'], [undefined, 'light'], [true, 'light'],
  ])('reads theme %s as %s', (theme, expected) => {
    expect(readResume({ theme })?.theme).toBe(expected)
  })

  it.each([
    ['experience', { title: 'T', company: 'C', startDate: '2020' }, ['title', 'company', 'startDate']],
    ['education', { degree: 'D', field: 'F', school: 'S', year: '2020' }, ['degree', 'field', 'school', 'year']],
    ['projects', { title: 'T', description: 'D' }, ['title', 'description']],
  ] as const)('drops %s items missing or blank in a required field', (list, complete, required) => {
    const broken = required.flatMap(field => [{ ...complete, [field]: undefined }, { ...complete, [field]: '  ' }])
    const resume = readResume({ [list]: [complete, ...broken, 'text', null] })!
    expect(resume[list]).toHaveLength(1)
  })

  it('reads non-objects as nothing and keeps only readable list entries', () => {
    expect([null, [], 'r', 3].map(readResume)).toEqual([undefined, undefined, undefined, undefined])
    expect(readResumeList({ data: [] })).toEqual([])
    expect(readResumeList([{ id: 'a' }, 'x', { id: 'b' }]).map(r => r.id)).toEqual(['a', 'b'])
  })

  it('leaves out personal info, skills and gaming context that are not objects', () => {
    const resume = readResume({ personalInfo: 'Ada', skills: ['C++'], gamingExperience: null })!
    expect(resume).not.toHaveProperty('personalInfo')
    expect(resume).not.toHaveProperty('skills')
    expect(resume).not.toHaveProperty('gamingExperience')
  })
})

describe('template labels', () => {
  it.each([
    ['', 't(resumePage.createModal.templates.modern)'],
    [undefined, 't(resumePage.createModal.templates.modern)'],
    ['google-xyz', 't(resumePage.createModal.templates.googleXyz)'],
    ['neon', 'neon'],
  ])('labels %s as %s', (value, expected) => {
    expect(resumeTemplateLabel(value, t)).toBe(expected)
  })

  it('lists the eight templates in select order', () => {
    expect(RESUME_TEMPLATES).toEqual(['modern', 'classic', 'creative', 'minimal', 'google-xyz', 'gaming', 'executive', 'technical'])
  })
})
