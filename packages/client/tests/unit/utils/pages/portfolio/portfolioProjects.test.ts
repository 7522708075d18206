import { describe, expect, it } from 'vitest'
import {
  addTechnology, canMoveProject, emptyProfileForm, emptyProjectForm, filterProjects, isProfileReady, isWorkspaceEmpty,
  moveProject, orderedProjectIds, portfolioPreviewSections, projectBody, projectFormOf, projectFormProblem, technologySuggestions,
} from '~/utils/pages/portfolio/portfolioProjects'
import type { PortfolioProject } from '~/utils/records/portfolio/portfolioRecord'

const project = (id: string, extra: Partial<PortfolioProject> = {}): PortfolioProject => ({
  id, title: `Project ${id}`, description: `About ${id}`, technologies: [], tags: [], platforms: [], engines: [], ...extra,
})

const A = project('A', { technologies: ['Unity'] })
const B = project('B', { description: 'A racing game' })
const C = project('C', { technologies: ['Unreal Engine', 'C++'] })

describe('search and moves', () => {
  it.each([
    ['', ['A', 'B', 'C']],
    ['  UNREAL ', ['C']],
    ['racing', ['B']],
    ['project a', ['A']],
    ['unity', ['A']],
    ['nothing', []],
  ])('search %j finds %j', (search, ids) => {
    expect(filterProjects([A, B, C], search).map(p => p.id)).toEqual(ids)
  })

  it('moves by position in the full list, whatever the search shows', () => {
    const shown = filterProjects([A, B, C], 'unreal')
    expect(shown.map(p => p.id)).toEqual(['C'])
    const moved = moveProject([A, B, C], 'C', 'up')!
    expect(orderedProjectIds(moved)).toEqual(['A', 'C', 'B'])
  })

  it.each([
    ['A', 'up', false], ['A', 'down', true], ['C', 'down', false], ['C', 'up', true], ['missing', 'up', false], [undefined, 'down', false],
  ] as const)('%s can move %s: %s', (id, direction, allowed) => {
    expect(canMoveProject([A, B, C], id, direction)).toBe(allowed)
    expect(moveProject([A, B, C], id ?? '', direction) !== undefined).toBe(allowed)
  })

  it('leaves blank ids out of the reorder and never changes the list it was given', () => {
    const list = [A, project(' '), B]
    const moved = moveProject(list, 'B', 'up')!
    expect(orderedProjectIds(moved)).toEqual(['A', 'B'])
    expect(list.map(p => p.id)).toEqual(['A', ' ', 'B'])
  })
})

describe('technologies', () => {
  it('suggests every distinct trimmed technology once, sorted', () => {
    const projects = [project('1', { technologies: [' Unity', 'C#', ''] }), project('2', { technologies: ['Unity', 'blender'] })]
    expect(technologySuggestions(projects, 'en-US')).toEqual(['blender', 'C#', 'Unity'])
  })

  it.each([
    [['Unity'], '  unity ', { ok: false, reason: 'duplicate' }],
    [['Unity'], '   ', { ok: false, reason: 'blank' }],
    [['Unity'], ' Godot ', { ok: true, technologies: ['Unity', 'Godot'] }],
  ])('adding to %j the entry %j', (list, entry, expected) => {
    expect(addTechnology(list, entry)).toEqual(expected)
  })
})

describe('the project form', () => {
  const valid = { ...emptyProjectForm(), title: ' Ember ', description: 'A twenty character text.' }

  it.each([
    [{ ...valid, title: ' E ' }, null, { key: 'titleTooShort', count: 2 }],
    [{ ...valid, description: '1234567890123456789' }, null, { key: 'descriptionTooShort', count: 20 }],
    [{ ...valid, description: '  1234567890123456789  ' }, null, { key: 'descriptionTooShort', count: 20 }],
    [valid, project(''), { key: 'missingId' }],
    [valid, null, undefined],
    [{ ...valid, description: '12345678901234567890' }, project('A'), undefined],
  ])('checks %#', (form, editing, problem) => {
    expect(projectFormProblem(form, editing)).toEqual(problem)
  })

  it('sends trimmed texts, and image and address only when given', () => {
    expect(projectBody({ ...valid, technologies: ['Unity'], featured: true, image: '  ', liveUrl: ' https://ember.dev ' })).toEqual({
      title: 'Ember', description: 'A twenty character text.', technologies: ['Unity'], featured: true, liveUrl: 'https://ember.dev',
    })
    expect(projectBody({ ...valid, image: ' /api/portfolio/media/m1 ' })).toMatchObject({ image: '/api/portfolio/media/m1' })
  })

  it('copies a project into the form with empty values where it has none', () => {
    expect(projectFormOf(project('A', { technologies: ['Unity'] }))).toEqual({
      title: 'Project A', description: 'About A', technologies: ['Unity'], image: '', liveUrl: '', featured: false,
    })
  })
})

describe('workspace and preview', () => {
  it.each([
    [{}, [], true, false],
    [{ bio: 'Level designer.' }, [], false, true],
    [{ title: '   ' }, [], true, false],
    [{}, [A], false, false],
  ])('profile %j with %j projects: empty %s, ready %s', (fields, projects, empty, ready) => {
    const form = { ...emptyProfileForm(), ...fields }
    expect(isWorkspaceEmpty(form, projects)).toBe(empty)
    expect(isProfileReady(form)).toBe(ready)
  })

  it('puts featured projects first, each part in list order; only featured ones leave no second section', () => {
    const featuredB = { ...B, featured: true }
    const featuredC = { ...C, featured: true }
    expect(portfolioPreviewSections([A, featuredB, featuredC])).toEqual({ featured: [featuredB, featuredC], others: [A] })
    expect(portfolioPreviewSections([featuredC, featuredB]).others).toEqual([])
  })
})
