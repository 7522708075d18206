import { mount, RouterLinkStub } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import ExperienceList from '~/components/resume/ExperienceList.vue'
import ResumeBuildQuestionsCard from '~/components/resume/ResumeBuildQuestionsCard.vue'
import ResumeBuildTargetCard from '~/components/resume/ResumeBuildTargetCard.vue'
import ResumeLibraryPanel from '~/components/resume/ResumeLibraryPanel.vue'
import ResumePreviewDocument from '~/components/resume/ResumePreviewDocument.vue'
import ResumeTabList from '~/components/resume/ResumeTabList.vue'
import { formToUpdateBody, resumeToForm } from '~/utils/pages/resumes/resumeForm'
import { BUILDER_EXPERIENCE_LEVELS } from '~/utils/pages/resumes/resumeBuilder'
import { displaySkills, hasGamingExperience } from '~/utils/pages/resumes/resumeSections'
import { readResume, RESUME_TEMPLATES, type Resume } from '~/utils/records/resumes/resumeRecord'
import { testI18n } from './support/i18n'

const mounted: Array<{ unmount: () => void }> = []
afterEach(() => mounted.splice(0).forEach(wrapper => wrapper.unmount()))

function mountWith<T>(component: T, props: Record<string, unknown>) {
  const wrapper = mount(component as never, { props, global: { plugins: [testI18n()], stubs: { NuxtLink: RouterLinkStub } }, attachTo: document.body })
  mounted.push(wrapper)
  return wrapper
}

function previewOf(resume: Resume) {
  return mountWith(ResumePreviewDocument, { resume, displaySkills: displaySkills(resume), hasGamingExperience: hasGamingExperience(resume) })
}

describe('preview document', () => {
  it.each([...RESUME_TEMPLATES, 'neon'])('styles template %s with its theme class', (template) => {
    const document = previewOf(readResume({ template })!).get('[data-testid="resume-preview-document"]')
    const expected = template === 'neon' ? 'modern' : template
    expect(document.classes()).toContain(`resume-preview-theme-${expected}`)
    expect(document.attributes('data-resume-export-template')).toBe(expected)
  })

  it('shows the sections in order, with achievements, present dates and the key achievements list', () => {
    const wrapper = previewOf(readResume({
      template: 'gaming',
      personalInfo: { name: 'Ada', email: 'ada@example.org' }, summary: 'Ships games.',
      experience: [{ title: 'Lead', company: 'Forge', startDate: '2022-03', description: 'Led.', achievements: ['Cut load times by 40%'] }],
      education: [{ degree: 'BSc', field: 'CS', school: 'Uni', year: '2019', gpa: '3.9' }],
      skills: { technical: ['C++'], soft: ['Mentoring'], gaming: ['Speedrunning'] },
      projects: [{ title: 'Engine', description: 'Renderer', link: 'javascript:alert(1)' }],
      gamingExperience: { genres: 'RPG', shippedTitles: 'Shipped Ember; Won a jam' },
    })!)
    expect(wrapper.findAll('[data-section]').map(node => node.attributes('data-section')))
      .toEqual(['header', 'summary', 'experience', 'education', 'skills', 'projects', 'gaming'])
    const text = wrapper.text()
    expect(text).toContain('Mar 2022 - Present')
    expect(text).toContain('Cut load times by 40%')
    expect(text).toContain('GPA: 3.9')
    expect(wrapper.findAll('.resume-preview-skill').map(node => node.text())).toEqual(['C++', 'Mentoring', 'Speedrunning'])
    expect(wrapper.get('[data-section="skills"] ul').classes()).toContain('resume-preview-skills-row')
    expect(wrapper.get('.resume-preview-header').classes()).toContain('resume-preview-header-banner')
    expect(wrapper.findAll('[data-section="gaming"] li').map(node => node.text())).toEqual(['Shipped Ember', 'Won a jam'])
    expect(wrapper.find('a[href^="javascript"]').exists()).toBe(false)
    expect(wrapper.get('a[href="mailto:ada@example.org"]').text()).toBe('ada@example.org')
  })

  it('builds the link row from safe addresses only, opening without opener or referrer', () => {
    const onlyGithub = previewOf(readResume({ personalInfo: { github: 'github.com/ada' } })!)
    const links = onlyGithub.findAll('[data-testid="resume-preview-links"] a')
    expect(links.map(link => [link.text(), link.attributes('href'), link.attributes('rel'), link.attributes('target')]))
      .toEqual([['GitHub', 'https://github.com/ada', 'noopener noreferrer', '_blank']])
    const unsafe = previewOf(readResume({ personalInfo: { linkedIn: 'file:///etc/passwd', portfolio: 'data:text/html,x' } })!)
    expect(unsafe.findAll('[data-testid="resume-preview-links"] a')).toHaveLength(0)
    expect(unsafe.get('[data-testid="resume-preview-links"]').text()).toContain('file:///etc/passwd')
    expect(previewOf(readResume({})!).find('[data-testid="resume-preview-links"]').exists()).toBe(false)
    expect(previewOf(readResume({})!).get('.resume-preview-name').text()).toBe('Your Name')
  })
})

describe('tab list', () => {
  it.each([
    ['personal', 'ArrowRight', 'experience'],
    ['personal', 'ArrowLeft', 'gaming'],
    ['gaming', 'ArrowRight', 'personal'],
    ['skills', 'Home', 'personal'],
    ['skills', 'End', 'gaming'],
  ])('from %s, %s selects and focuses %s', async (from, key, to) => {
    const wrapper = mountWith(ResumeTabList, { modelValue: from })
    await wrapper.get(`[data-testid="resume-tab-${from}"]`).trigger('keydown', { key })
    expect(wrapper.emitted('update:modelValue')).toEqual([[to]])
    await wrapper.setProps({ modelValue: to } as never)
    await nextTick()
    expect(document.activeElement?.getAttribute('data-testid')).toBe(`resume-tab-${to}`)
    expect(wrapper.get(`[data-testid="resume-tab-${to}"]`).attributes('aria-pressed')).toBe('true')
  })
})

describe('section editors', () => {
  it('edits a role and hands back the hidden values it cannot show', async () => {
    const stored = readResume({ experience: [{ title: 'Lead', company: 'Forge', startDate: '2022-01', achievements: ['Shipped 3 titles'], technologies: ['Lua'] }] })!
    const wrapper = mountWith(ExperienceList, { modelValue: resumeToForm(stored).experience })
    await wrapper.get('[data-testid="resume-experience-title"]').setValue('Principal')
    const emitted = wrapper.emitted('update:modelValue')!.at(-1)![0] as ReturnType<typeof resumeToForm>['experience']
    const body = formToUpdateBody({ ...resumeToForm(stored), experience: emitted })
    expect(body.experience).toEqual([{ title: 'Principal', company: 'Forge', startDate: '2022-01', achievements: ['Shipped 3 titles'], technologies: ['Lua'] }])
  })
})

describe('library', () => {
  const many = Array.from({ length: 8 }, (_, index) => readResume({ id: `r${index}`, name: `Variant ${index}`, isDefault: index === 0 })!)

  it('pages by six, searches from page one and offers the default action to the others', async () => {
    const wrapper = mountWith(ResumeLibraryPanel, { resumes: many })
    expect(wrapper.findAll('[data-testid^="resume-card-"]')).toHaveLength(6)
    expect(wrapper.text()).toContain('Showing 1-6 of 8 resumes')
    expect(wrapper.get('[data-testid="resume-card-r0"]').text()).toContain('Default')
    expect(wrapper.get('[data-testid="resume-card-r0"]').text()).not.toContain('Set as default')
    await wrapper.get('[data-testid="resume-card-r1"] button[aria-label="Make Variant 1 the default resume"]').trigger('click')
    expect(wrapper.emitted('setDefault')).toEqual([[many[1]]])
    await wrapper.get('[data-testid="resume-library-search"]').setValue('variant 7')
    expect(wrapper.findAll('[data-testid^="resume-card-"]').map(card => card.attributes('data-testid'))).toEqual(['resume-card-r7'])
    await wrapper.get('[data-testid="resume-library-search"]').setValue('nothing')
    expect(wrapper.text()).toContain('No resumes match this search')
  })

  it('shows the empty library', () => {
    expect(mountWith(ResumeLibraryPanel, { resumes: [] }).text()).toContain('No resumes yet')
  })
})

describe('builder cards', () => {
  const questions = [{ id: 's-1', question: 'Where did you work?', category: 'Experience' }, { id: 's-2', question: 'What did you ship?', category: 'Projects' }]

  it('offers the loaded studios after "None selected" and keeps Generate off until a role is typed', async () => {
    const props = { targetRole: '   ', studioName: '', studioId: '', experienceLevel: '', studios: [{ id: 'st1', name: 'Forge Studio' }],
      experienceLevelOptions: BUILDER_EXPERIENCE_LEVELS, canProceedTarget: false, errorMessage: '' }
    const wrapper = mountWith(ResumeBuildTargetCard, props)
    expect(wrapper.findAll('[data-testid="resume-build-studio"] option').map(option => option.text())).toEqual(['None selected', 'Forge Studio'])
    expect(wrapper.findAll('[data-testid="resume-build-level"] option').map(option => option.text())).toEqual(['Any', 'Entry', 'Mid', 'Senior', 'Lead'])
    expect(wrapper.get('[data-testid="resume-build-generate"]').attributes('disabled')).toBeDefined()
    await wrapper.setProps({ canProceedTarget: true } as never)
    await wrapper.get('form').trigger('submit')
    expect(wrapper.emitted('generate')).toHaveLength(1)
  })

  it.each([
    [0, '', true, 'Next'],
    [0, 'Forge, 2020-2024', false, 'Next'],
    [1, ' ', true, 'Create Resume'],
  ])('question %i with answer %j: next disabled %s, labelled %s', (index, answer, disabled, label) => {
    const wrapper = mountWith(ResumeBuildQuestionsCard, {
      aiQuestions: questions, currentQuestionIndex: index, errorMessage: '', builtIn: false, answers: { [questions[index]!.id]: answer },
    })
    const next = wrapper.get('[data-testid="resume-build-next"]')
    expect(next.text()).toBe(label)
    expect(next.attributes('disabled') !== undefined).toBe(disabled)
    expect(wrapper.text()).toContain(`Question ${index + 1} of 2`)
    expect(wrapper.find('[data-testid="resume-build-bank-notice"]').exists()).toBe(false)
  })

  it('says when the questions are the built-in ones', () => {
    const wrapper = mountWith(ResumeBuildQuestionsCard, { aiQuestions: questions, currentQuestionIndex: 0, errorMessage: '', builtIn: true, answers: {} })
    expect(wrapper.get('[data-testid="resume-build-bank-notice"]').text())
      .toBe('These are built-in questions. Configure an AI provider in Settings for questions tailored by AI.')
  })
})
