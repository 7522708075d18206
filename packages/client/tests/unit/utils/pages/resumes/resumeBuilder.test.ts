import { describe, expect, it } from 'vitest'
import type { CvQuestionSet } from '~/utils/records/resumes/resumeAnswers'
import { builderProgress, createResumeBuilder, effectiveStudioName } from '~/utils/pages/resumes/resumeBuilder'

const questions = [
  { id: 's-1', question: 'Where did you work?', category: 'Experience' },
  { id: 's-2', question: 'What did you study?', category: 'Education' },
  { id: 's-3', question: 'What did you ship?', category: 'Projects' },
]
const studios = [{ id: 'st1', name: 'Forge Studio' }]

function builder(generated: () => Promise<CvQuestionSet>, synthesized: () => Promise<Record<string, unknown>> = async () => ({ id: 'r9' })) {
  const log = { targets: [] as unknown[], answers: [] as unknown[], toasts: [] as string[], created: [] as string[] }
  const machine = createResumeBuilder({
    generate: async (target) => { log.targets.push(target); return generated() },
    synthesize: async (answers) => { log.answers.push(answers); return synthesized() },
    studios: () => studios,
    t: key => `t(${key})`,
    notifyError: message => log.toasts.push(message),
    created: id => log.created.push(id),
  })
  return { machine, log }
}

async function answerAll(machine: ReturnType<typeof builder>['machine']) {
  for (const question of questions) {
    machine.state.answers[question.id] = `  ${question.category} answer `
    await machine.next()
  }
}

describe('builder progress and studio', () => {
  it.each([
    ['target', 0, 0],
    ['generating', 0, 50],
    ['synthesizing', 3, 50],
    ['questions', 0, 25],
    ['questions', 1, 25 + 50 / 3],
    ['questions', 3, 75],
  ] as const)('%s with %i answered shows %d', (step, answered, expected) => {
    const answers = Object.fromEntries(questions.map((q, index) => [q.id, index < answered ? 'yes' : '  ']))
    expect(builderProgress(step, questions, answers)).toBeCloseTo(expected)
  })

  it('shows 25 for questions with no questions and 41.7 with one of three answered', () => {
    expect(builderProgress('questions', [], {})).toBe(25)
    expect(builderProgress('questions', questions, { 's-1': 'yes' }).toFixed(1)).toBe('41.7')
  })

  it.each([
    ['st1', 'Typed Studio', 'Forge Studio'],
    ['', 'Typed Studio', 'Typed Studio'],
    ['gone', 'Typed Studio', 'Typed Studio'],
  ])('picked %j and typed %j names %j', (id, typed, name) => {
    expect(effectiveStudioName(id, typed, studios)).toBe(name)
  })
})

describe('builder state machine', () => {
  it('walks from the target through the questions to the new résumé', async () => {
    const { machine, log } = builder(async () => ({ questions, source: 'ai' }))
    machine.state.targetRole = '   '
    await machine.generate()
    expect(machine.state.step).toBe('target')
    Object.assign(machine.state, { targetRole: ' Designer ', studioId: 'st1', studioName: 'Typed', experienceLevel: 'Mid' })
    await machine.generate()
    expect(log.targets).toEqual([{ targetRole: 'Designer', studioName: 'Forge Studio', experienceLevel: 'Mid' }])
    expect(machine.state.step).toBe('questions')
    await machine.next()
    expect(machine.state.currentIndex).toBe(0)
    await answerAll(machine)
    expect(log.answers).toEqual([questions.map(q => ({ ...q, answer: `${q.category} answer` }))])
    expect(log.created).toEqual(['r9'])
  })

  it.each([
    ['a failure', async () => { throw new Error('t(apiErrors.resumes.generateQuestionsFailed)') }, 't(apiErrors.resumes.generateQuestionsFailed)', 1],
    ['no questions', async () => ({ questions: [], source: 'ai' as const }), 't(resumeBuildPage.errors.noQuestions)', 0],
  ])('returns to the target with the inputs intact on %s', async (_case, generated, message, toasts) => {
    const { machine, log } = builder(generated)
    Object.assign(machine.state, { targetRole: 'Designer', studioName: 'Typed', experienceLevel: 'Lead' })
    await machine.generate()
    expect(machine.state).toMatchObject({ step: 'target', targetRole: 'Designer', studioName: 'Typed', experienceLevel: 'Lead', errorMessage: message })
    expect(log.toasts).toHaveLength(toasts)
  })

  it.each([
    ['a failure with the stack text', async () => { throw new Error('questionsAndAnswers[1].answer: required') }, 'questionsAndAnswers[1].answer: required'],
    ['an empty id', async () => ({ id: '' }), 't(apiErrors.resumes.synthesizeFailed)'],
    ['no id', async () => ({}), 't(apiErrors.resumes.synthesizeFailed)'],
  ])('stays on the last question with every answer on %s', async (_case, synthesized, message) => {
    const { machine, log } = builder(async () => ({ questions, source: 'bank' }), synthesized)
    machine.state.targetRole = 'Designer'
    await machine.generate()
    await answerAll(machine)
    expect(machine.state).toMatchObject({ step: 'questions', currentIndex: 2, errorMessage: message })
    expect(Object.values(machine.state.answers)).toEqual(questions.map(q => `  ${q.category} answer `))
    expect(log.toasts).toEqual([message])
    expect(log.created).toEqual([])
  })

  it('goes back a question and changes the target, clearing the questions', async () => {
    const { machine } = builder(async () => ({ questions, source: 'ai' }))
    machine.state.targetRole = 'Designer'
    await machine.generate()
    machine.previous()
    expect(machine.state.currentIndex).toBe(0)
    machine.state.answers['s-1'] = 'yes'
    await machine.next()
    machine.previous()
    expect(machine.state.currentIndex).toBe(0)
    machine.changeTarget()
    expect(machine.state).toMatchObject({ step: 'target', questions: [], targetRole: 'Designer' })
  })
})
