import { describe, expect, it } from 'vitest'
import { readResume } from '~/utils/records/resumes/resumeRecord'
import { resumeCompletion } from '~/utils/pages/resumes/resumeCompletion'
import { emptyEducationItem, emptyExperienceItem, emptyProjectItem, emptyResumeForm, type ResumeEditorForm } from '~/utils/pages/resumes/resumeForm'
import { filterResumes } from '~/utils/pages/resumes/resumeLibrary'
import { isPlausiblePhone, resumeSaveProblem } from '~/utils/pages/resumes/resumeSaveCheck'

const summary = 'Gameplay engineer with eight years of shipping console and PC titles.'
const text20 = 'Built the combat systems.'

function validForm(): ResumeEditorForm {
  return {
    ...emptyResumeForm(), name: 'Ada', email: 'ada@example.org', summary,
    experience: [{ ...emptyExperienceItem(), title: 'Engineer', company: 'Forge', startDate: '2020-01', endDate: '2022-06', description: text20 }],
    education: [{ ...emptyEducationItem(), degree: 'BSc', school: 'Uni', graduationDate: '2019' }],
    projects: [{ ...emptyProjectItem(), name: 'Engine', description: text20 }],
    skills: ['C++'], gaming: { roles: 'Engineer', genres: [], achievements: [] },
  }
}

type Edit = (form: ResumeEditorForm) => void
const experience = (form: ResumeEditorForm) => form.experience[0]!

describe('save check', () => {
  it.each<[string, Edit, string | undefined]>([
    ['a valid form', () => {}, undefined],
    ['a one-letter name', f => { f.name = ' A ' }, 'name'],
    ['an email without a dot after the at sign', f => { f.email = 'ada@example' }, 'email'],
    ['a short summary', f => { f.summary = 'Short.' }, 'summary'],
    ['an experience without a company', f => { experience(f).company = ' ' }, 'experience'],
    ['an experience with a short description', f => { experience(f).description = 'Too short' }, 'experience'],
    ['an experience without a start date', f => { experience(f).startDate = '' }, 'experience'],
    ['a start date placeholder', f => { experience(f).startDate = 'Add date' }, 'experience'],
    ['a past role without an end date', f => { experience(f).endDate = '' }, 'experience'],
    ['an end before the start', f => { experience(f).endDate = '2019-12' }, 'experience'],
    ['a current role without an end date', f => { experience(f).endDate = ''; experience(f).current = true }, undefined],
    ['a bare end year in the start year', f => { experience(f).endDate = '2020' }, undefined],
    ['an education without a school', f => { f.education[0]!.school = 'U' }, 'education'],
    ['an education without a graduation date', f => { f.education[0]!.graduationDate = '' }, 'educationDate'],
    ['an invalid month', f => { f.education[0]!.graduationDate = '2019-13' }, 'educationDate'],
    ['a project with a short description', f => { f.projects[0]!.description = 'Short' }, 'projects'],
    ['a bad name and a bad email', f => { f.name = ''; f.email = '' }, 'name'],
  ])('%s', (_case, edit, problem) => {
    const form = validForm()
    edit(form)
    expect(resumeSaveProblem(form)).toBe(problem && `resumePage.validation.${problem}`)
  })

  it.each([['+1 (555) 010-0100', true], ['555-01', false], ['', false], ['call me maybe', false]])('marks phone %s as plausible: %s', (phone, ok) => {
    expect(isPlausiblePhone(phone)).toBe(ok)
  })
})

describe('completion', () => {
  it('counts only the personal section as 17% and names the next section', () => {
    const form = { ...emptyResumeForm(), name: 'Ada', email: 'a@b.c', summary: 'S' }
    expect(resumeCompletion(form)).toMatchObject({ completed: 1, total: 6, percent: 17, next: 'experience' })
  })

  it('reaches 100% with all six sections and no next section', () => {
    const completion = resumeCompletion(validForm())
    expect(completion.percent).toBe(100)
    expect(completion).not.toHaveProperty('next')
  })

  it.each<[string, Edit]>([
    ['an item with a blank description', f => { experience(f).description = ' ' }],
    ['no education', f => { f.education = [] }],
  ])('leaves a section open for %s', (_case, edit) => {
    const form = validForm()
    edit(form)
    expect(resumeCompletion(form).percent).toBe(83)
  })
})

describe('library search', () => {
  const resumes = ['Gameplay Engineer', 'Tools', undefined].map((name, index) =>
    readResume({ id: String(index), name, template: ['modern', 'gaming', 'neon'][index] })!)

  it.each([
    ['', ['0', '1', '2']],
    ['  GAM ', ['0', '1']],
    ['modern', ['0', '2']],
    ['nothing', []],
  ])('query %j finds %j', (query, ids) => {
    expect(filterResumes(resumes, query).map(r => r.id)).toEqual(ids)
  })
})
