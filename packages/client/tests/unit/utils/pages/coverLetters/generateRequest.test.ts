import { describe, expect, it } from 'vitest'
import { emptyGenerateForm, generateBody, generateFormProblem, queryText, type GenerateForm } from '~/utils/pages/coverLetters/generateRequest'

const form = (overrides: Partial<GenerateForm>): GenerateForm => ({ ...emptyGenerateForm(), company: 'Nimbus', position: 'Engineer', ...overrides })

describe('the generate dialog', () => {
  it.each([
    ['a one-letter company', { company: ' N ' }, ['coverLetterPage.toasts.companyTooShort', 2]],
    ['company first when both are short', { company: 'N', position: 'E' }, ['coverLetterPage.toasts.companyTooShort', 2]],
    ['a one-letter position', { position: 'E' }, ['coverLetterPage.toasts.positionTooShort', 2]],
    ['a 10-character job description', { jobDescription: 'Short text' }, ['coverLetterPage.toasts.jobDescriptionTooShort', 50]],
    ['49 characters after trimming', { jobDescription: `  ${'d'.repeat(49)}  ` }, ['coverLetterPage.toasts.jobDescriptionTooShort', 50]],
    ['an empty job description', { jobDescription: '   ' }, undefined],
    ['50 characters', { jobDescription: 'd'.repeat(50) }, undefined],
  ] as const)('checks %s', (_name, overrides, expected) => {
    const problem = generateFormProblem(form(overrides))
    expect(problem ? [problem.key, problem.count] : undefined).toEqual(expected)
  })

  it.each([
    ['the bare form', form({}), {}, { company: 'Nimbus', position: 'Engineer', template: 'professional', save: true }],
    [
      'everything, trimmed',
      form({ company: ' Nimbus ', position: ' Engineer ', resumeId: ' r1 ', jobDescription: ` ${'d'.repeat(50)} `, template: 'technical' }),
      { job: ' j1 ', studio: 's1', resumeId: 'ignored' },
      { company: 'Nimbus', position: 'Engineer', resumeId: 'r1', template: 'technical', save: true, jobInfo: { description: 'd'.repeat(50) }, jobId: 'j1', studioId: 's1' },
    ],
    [
      'blank and repeated route queries left out',
      form({ resumeId: '  ' }),
      { job: '  ', studio: ['s1', 's2'] },
      { company: 'Nimbus', position: 'Engineer', template: 'professional', save: true },
    ],
  ])('sends %s', (_name, filled, query, expected) => {
    expect(generateBody(filled, query)).toEqual(expected)
  })

  it('keeps the résumé of the address across a reset', () => {
    const resumeId = queryText(' r9 ')
    expect(emptyGenerateForm(resumeId)).toEqual({ company: '', position: '', jobDescription: '', resumeId: 'r9', template: 'professional' })
  })
})
