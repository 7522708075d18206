// The guided builder: target → generating → questions → synthesizing, its progress and the studio it names.
// Every failure returns to the card the user came from with what they typed intact.
import { computed, reactive } from 'vue'
import type { CvQuestion, CvQuestionSet } from '../../records/resumes/resumeAnswers'

export type BuilderStep = 'target' | 'generating' | 'questions' | 'synthesizing'

/** The builder's levels: empty means any; the value sent is the capitalised word. */
export const BUILDER_EXPERIENCE_LEVELS = [
  { value: '', labelKey: 'resumeBuildPage.experienceLevels.any' },
  { value: 'Entry', labelKey: 'resumeBuildPage.experienceLevels.entry' },
  { value: 'Mid', labelKey: 'resumeBuildPage.experienceLevels.mid' },
  { value: 'Senior', labelKey: 'resumeBuildPage.experienceLevels.senior' },
  { value: 'Lead', labelKey: 'resumeBuildPage.experienceLevels.lead' },
] as const

export interface StudioOption {
  id: string
  name: string
}

/** The picked studio's name when the id matches a loaded studio, otherwise the typed name. */
export function effectiveStudioName(studioId: string, typed: string, studios: readonly StudioOption[]): string {
  const picked = studioId ? studios.find(studio => studio.id === studioId) : undefined
  return picked ? picked.name : typed
}

export function builderProgress(step: BuilderStep, questions: readonly CvQuestion[], answers: Record<string, string>): number {
  if (step === 'target') return 0
  if (step !== 'questions') return 50
  if (questions.length === 0) return 25
  const answered = questions.filter(question => (answers[question.id] ?? '').trim() !== '').length
  return 25 + 50 * (answered / questions.length)
}

export interface ResumeBuilderDeps {
  generate: (target: { targetRole: string, studioName?: string, experienceLevel?: string }) => Promise<CvQuestionSet>
  synthesize: (answers: Array<{ id: string, question: string, answer: string, category: string }>) => Promise<Record<string, unknown>>
  studios: () => readonly StudioOption[]
  t: (key: string) => string
  /** An error toast. */
  notifyError: (message: string) => void
  /** Called with the new résumé's id after a successful synthesis. */
  created: (id: string) => void
}

const messageOf = (reason: unknown, fallback: string) =>
  reason instanceof Error && reason.message.trim() !== '' ? reason.message : fallback

export function createResumeBuilder(deps: ResumeBuilderDeps) {
  const state = reactive({
    step: 'target' as BuilderStep,
    targetRole: '', studioName: '', studioId: '', experienceLevel: '',
    questions: [] as CvQuestion[],
    source: 'ai' as CvQuestionSet['source'],
    answers: {} as Record<string, string>,
    currentIndex: 0,
    errorMessage: '',
  })

  const canProceedTarget = computed(() => state.targetRole.trim() !== '')
  const currentAnswerFilled = computed(() => {
    const question = state.questions[state.currentIndex]
    return question !== undefined && (state.answers[question.id] ?? '').trim() !== ''
  })
  const isLastQuestion = computed(() => state.currentIndex === state.questions.length - 1)
  const progress = computed(() => builderProgress(state.step, state.questions, state.answers))

  async function generate() {
    if (state.step !== 'target' || !canProceedTarget.value) return
    state.errorMessage = ''
    const target: { targetRole: string, studioName?: string, experienceLevel?: string } = { targetRole: state.targetRole.trim() }
    const studio = effectiveStudioName(state.studioId, state.studioName, deps.studios()).trim()
    if (studio) target.studioName = studio
    if (state.experienceLevel.trim()) target.experienceLevel = state.experienceLevel.trim()
    state.step = 'generating'
    try {
      const set = await deps.generate(target)
      if (set.questions.length === 0) {
        state.errorMessage = deps.t('resumeBuildPage.errors.noQuestions')
        state.step = 'target'
        return
      }
      state.questions = set.questions
      state.source = set.source
      state.answers = Object.fromEntries(set.questions.map(question => [question.id, '']))
      state.currentIndex = 0
      state.step = 'questions'
    }
    catch (reason) {
      state.errorMessage = messageOf(reason, deps.t('apiErrors.resumes.generateQuestionsFailed'))
      deps.notifyError(state.errorMessage)
      state.step = 'target'
    }
  }

  function previous() {
    if (state.step === 'questions' && state.currentIndex > 0) state.currentIndex -= 1
  }

  async function next() {
    if (state.step !== 'questions' || !currentAnswerFilled.value) return
    if (!isLastQuestion.value) {
      state.currentIndex += 1
      return
    }
    state.errorMessage = ''
    state.step = 'synthesizing'
    const failed = deps.t('apiErrors.resumes.synthesizeFailed')
    try {
      const created = await deps.synthesize(state.questions.map(question => ({
        id: question.id, question: question.question, answer: (state.answers[question.id] ?? '').trim(), category: question.category,
      })))
      if (typeof created.id === 'string' && created.id.trim() !== '') {
        deps.created(created.id)
        return
      }
      state.errorMessage = failed
    }
    catch (reason) {
      state.errorMessage = messageOf(reason, failed)
    }
    deps.notifyError(state.errorMessage)
    state.step = 'questions'
  }

  function changeTarget() {
    if (state.step !== 'questions') return
    state.questions = []
    state.answers = {}
    state.currentIndex = 0
    state.errorMessage = ''
    state.step = 'target'
  }

  return { state, canProceedTarget, currentAnswerFilled, isLastQuestion, progress, generate, previous, next, changeTarget }
}

export type ResumeBuilder = ReturnType<typeof createResumeBuilder>

/** The studios of a list answer (bare, or under `studios` or `data`): those with a text id and name. */
export function readStudioOptions(body: unknown): StudioOption[] {
  const record = typeof body === 'object' && body !== null && !Array.isArray(body) ? body as Record<string, unknown> : undefined
  const list = Array.isArray(body) ? body : Array.isArray(record?.studios) ? record.studios : Array.isArray(record?.data) ? record.data : []
  return list.flatMap((item: unknown) => {
    if (typeof item !== 'object' || item === null) return []
    const { id, name } = item as Record<string, unknown>
    return typeof id === 'string' && id.trim() !== '' && typeof name === 'string' && name.trim() !== '' ? [{ id, name }] : []
  })
}
