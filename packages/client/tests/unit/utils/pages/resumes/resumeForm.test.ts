import { describe, expect, it } from 'vitest'
import { readResume } from '~/utils/records/resumes/resumeRecord'
import { emptyEducationItem, emptyExperienceItem, emptyResumeForm, formToUpdateBody, resumeContentBody, resumeToForm } from '~/utils/pages/resumes/resumeForm'

// A stored résumé with every field the form cannot show.
const stored = readResume({
  id: 'r1', name: 'Gameplay', template: 'technical', summary: 'S',
  personalInfo: { name: 'Ada', email: 'ada@example.org', website: 'https://ada.dev', github: 'github.com/ada' },
  experience: [
    { title: 'Lead', company: 'Forge', startDate: '2022-01', description: 'Led', achievements: ['Shipped 3 titles'], technologies: ['C++', 'Lua'] },
    { title: 'Dev', company: 'Mill', startDate: '2019-05', endDate: '2021-12' },
  ],
  education: [{ degree: 'BSc', field: 'Computer Science', school: 'Uni', year: '2019-06' }],
  skills: { technical: ['C++'], soft: ['Mentoring'], gaming: ['Speedrunning'] },
  projects: [{ title: 'Engine', description: 'Renderer', technologies: ['Vulkan'], link: 'https://e.dev' }],
  gamingExperience: { gameEngines: 'Gameplay Engineer, Tools Programmer', genres: 'RPG', platforms: 'PC, Switch', shippedTitles: 'Shipped Ember, a 2024 RPG, on PC; Won a jam' },
})!

describe('résumé → form → update body', () => {
  it('sends back every stored field the form cannot show', () => {
    const body = formToUpdateBody(resumeToForm(stored))
    expect(body.personalInfo).toEqual({ name: 'Ada', email: 'ada@example.org', website: 'https://ada.dev', github: 'github.com/ada' })
    expect(body.experience).toEqual([
      { title: 'Lead', company: 'Forge', startDate: '2022-01', description: 'Led', achievements: ['Shipped 3 titles'], technologies: ['C++', 'Lua'] },
      { title: 'Dev', company: 'Mill', startDate: '2019-05', endDate: '2021-12' },
    ])
    expect(body.education).toEqual([{ degree: 'BSc', school: 'Uni', field: 'Computer Science', year: '2019-06' }])
    // Soft skills move into the technical list through the form; the gaming list is carried.
    expect(body.skills).toEqual({ technical: ['C++', 'Mentoring'], gaming: ['Speedrunning'] })
    expect(body.gamingExperience).toMatchObject({ platforms: 'PC, Switch' })
    expect(body).not.toHaveProperty('name')
    expect(body.template).toBe('technical')
  })

  it('reads a role without an end date as current and sends a current role without one', () => {
    const form = resumeToForm(stored)
    expect(form.experience.map(item => item.current)).toEqual([true, false])
    form.experience[1]!.current = true
    expect((formToUpdateBody(form).experience as object[])[1]).not.toHaveProperty('endDate')
  })

  it('keeps commas inside Key Achievements and splits the lists at commas', () => {
    const form = resumeToForm(stored)
    expect(form.gaming.achievements).toEqual(['Shipped Ember, a 2024 RPG, on PC', 'Won a jam'])
    form.gaming.roles = 'Gameplay Engineer,, Technical Artist ,'
    form.gaming.achievements = 'Led a team of 5, shipped on time\nWon Best Art; Top 10'
    expect(formToUpdateBody(form).gamingExperience).toEqual({
      gameEngines: 'Gameplay Engineer, Technical Artist', genres: 'RPG', platforms: 'PC, Switch',
      shippedTitles: 'Led a team of 5, shipped on time; Won Best Art; Top 10',
    })
  })

  it('gives new items nothing hidden and an empty form an empty body', () => {
    const form = emptyResumeForm()
    expect(formToUpdateBody(form)).toEqual({ template: 'modern' })
    form.experience.push({ ...emptyExperienceItem(), title: 'T', company: 'C', startDate: '2020-01' })
    form.education.push({ ...emptyEducationItem(), degree: 'D', school: 'S', graduationDate: '2020' })
    const body = formToUpdateBody(form)
    expect(body.experience).toEqual([{ title: 'T', company: 'C', startDate: '2020-01' }])
    expect(body.education).toEqual([{ degree: 'D', school: 'S', field: '', year: '2020' }])
  })

  it('carries the whole stored content when only the default changes', () => {
    const body = resumeContentBody(stored)
    expect(body).toMatchObject({ summary: 'S', template: 'technical', skills: stored.skills, gamingExperience: stored.gamingExperience })
    expect(body.experience).toEqual(stored.experience)
    expect(body).not.toHaveProperty('name')
  })
})
