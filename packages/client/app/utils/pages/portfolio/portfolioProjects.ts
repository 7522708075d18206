// What the portfolio builder and preview decide about projects: search, moves, technologies, the project body, the
// empty workspace and the preview's sections. Pure; the pages pass the lists in.
import type { PortfolioProject } from '~/utils/records/portfolio/portfolioRecord'

export const PROJECTS_PAGE_SIZE = 6
export const MIN_TITLE_LENGTH = 2
export const MIN_DESCRIPTION_LENGTH = 20

export type MoveDirection = 'up' | 'down'

export interface ProfileForm {
  title: string
  bio: string
  email: string
  website: string
}

export interface ProjectForm {
  title: string
  description: string
  technologies: string[]
  image: string
  liveUrl: string
  featured: boolean
}

export const emptyProfileForm = (): ProfileForm => ({ title: '', bio: '', email: '', website: '' })
export const emptyProjectForm = (): ProjectForm => ({ title: '', description: '', technologies: [], image: '', liveUrl: '', featured: false })

/** The dialog's form for editing a project: its own values, empty or false where it has none. */
export function projectFormOf(project: PortfolioProject): ProjectForm {
  return {
    title: project.title,
    description: project.description ?? '',
    technologies: [...project.technologies],
    image: project.image ?? '',
    liveUrl: project.liveUrl ?? '',
    featured: project.featured ?? false,
  }
}

/** Projects whose title, description or technologies (joined by spaces) contain the trimmed search, any case. */
export function filterProjects(projects: readonly PortfolioProject[], search: string): PortfolioProject[] {
  const needle = search.trim().toLowerCase()
  if (needle === '') return [...projects]
  return projects.filter(project =>
    [project.title, project.description, project.technologies.join(' ')].some(text => text.toLowerCase().includes(needle)))
}

/** The position of a project in the full list, by id. */
const indexOf = (projects: readonly PortfolioProject[], id: string) => projects.findIndex(project => project.id === id)

/** Whether a move is possible: positions are those of the full, unfiltered list. */
export function canMoveProject(projects: readonly PortfolioProject[], id: string | undefined, direction: MoveDirection): boolean {
  if (!id) return false
  const index = indexOf(projects, id)
  if (index < 0) return false
  return direction === 'up' ? index > 0 : index < projects.length - 1
}

/** The full list with the project swapped with its neighbour; undefined when it cannot move that way. */
export function moveProject(projects: readonly PortfolioProject[], id: string, direction: MoveDirection): PortfolioProject[] | undefined {
  if (!canMoveProject(projects, id, direction)) return undefined
  const index = indexOf(projects, id)
  const other = direction === 'up' ? index - 1 : index + 1
  const next = [...projects]
  ;[next[index], next[other]] = [next[other]!, next[index]!]
  return next
}

/** The ids in list order, blank ones left out: the body of a reorder. */
export function orderedProjectIds(projects: readonly PortfolioProject[]): string[] {
  return projects.map(project => project.id?.trim() ?? '').filter(id => id !== '')
}

/** Every distinct trimmed technology of all projects, sorted for the user's language. */
export function technologySuggestions(projects: readonly PortfolioProject[], locale?: string): string[] {
  const distinct = new Set<string>()
  for (const project of projects) {
    for (const technology of project.technologies) {
      const trimmed = technology.trim()
      if (trimmed !== '') distinct.add(trimmed)
    }
  }
  return [...distinct].sort((a, b) => a.localeCompare(b, locale))
}

export type TechnologyAddition = { ok: true, technologies: string[] } | { ok: false, reason: 'blank' | 'duplicate' }

/** Adds the trimmed entry; one equal to an existing technology ignoring case is refused. */
export function addTechnology(technologies: readonly string[], entry: string): TechnologyAddition {
  const trimmed = entry.trim()
  if (trimmed === '') return { ok: false, reason: 'blank' }
  const lower = trimmed.toLowerCase()
  if (technologies.some(existing => existing.trim().toLowerCase() === lower)) return { ok: false, reason: 'duplicate' }
  return { ok: true, technologies: [...technologies, trimmed] }
}

export type ProjectFormProblem =
  | { key: 'titleTooShort', count: number }
  | { key: 'descriptionTooShort', count: number }
  | { key: 'missingId' }

/** The first check the form fails before it is sent, or nothing. */
export function projectFormProblem(form: ProjectForm, editing: PortfolioProject | null): ProjectFormProblem | undefined {
  if (form.title.trim().length < MIN_TITLE_LENGTH) return { key: 'titleTooShort', count: MIN_TITLE_LENGTH }
  if (form.description.trim().length < MIN_DESCRIPTION_LENGTH) return { key: 'descriptionTooShort', count: MIN_DESCRIPTION_LENGTH }
  if (editing && !editing.id?.trim()) return { key: 'missingId' }
  return undefined
}

/** What a save sends: title and description trimmed, image and address only when they are not blank. */
export function projectBody(form: ProjectForm): Record<string, unknown> {
  const body: Record<string, unknown> = {
    title: form.title.trim(),
    description: form.description.trim(),
    technologies: [...form.technologies],
    featured: form.featured,
  }
  if (form.image.trim() !== '') body.image = form.image.trim()
  if (form.liveUrl.trim() !== '') body.liveUrl = form.liveUrl.trim()
  return body
}

/** Whether any profile field holds more than blanks: the "Profile" stat reads "Ready". */
export function isProfileReady(form: ProfileForm): boolean {
  return [form.title, form.bio, form.email, form.website].some(value => value.trim() !== '')
}

/** The workspace is empty while the profile is blank and there is no project. */
export function isWorkspaceEmpty(form: ProfileForm, projects: readonly PortfolioProject[]): boolean {
  return !isProfileReady(form) && projects.length === 0
}

/** The preview's two sections, each in list order. */
export function portfolioPreviewSections(projects: readonly PortfolioProject[]): { featured: PortfolioProject[], others: PortfolioProject[] } {
  return {
    featured: projects.filter(project => project.featured === true),
    others: projects.filter(project => project.featured !== true),
  }
}
