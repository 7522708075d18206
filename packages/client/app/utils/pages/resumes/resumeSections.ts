// What the preview document holds: its sections in order, each only with content (kept apart from the themes so a
// page can decide what to pass without loading them).
import type { Resume } from '../../records/resumes/resumeRecord'

export function displaySkills(resume: Resume): string[] {
  return [...(resume.skills?.technical ?? []), ...(resume.skills?.soft ?? []), ...(resume.skills?.gaming ?? [])]
}

export function hasGamingExperience(resume: Resume): boolean {
  const gaming = resume.gamingExperience
  return Boolean(gaming?.gameEngines || gaming?.genres || gaming?.shippedTitles)
}

export function keyAchievementItems(shippedTitles: string | undefined): string[] {
  return (shippedTitles ?? '').split(';').map(piece => piece.trim()).filter(piece => piece !== '')
}

export const PREVIEW_SECTIONS = ['header', 'summary', 'experience', 'education', 'skills', 'projects', 'gaming'] as const
export type PreviewSection = (typeof PREVIEW_SECTIONS)[number]

/** The sections the document shows, in order; the header always, the others when they have content. */
export function previewSections(resume: Resume): PreviewSection[] {
  const present: Record<PreviewSection, boolean> = {
    header: true,
    summary: Boolean(resume.summary),
    experience: resume.experience.length > 0,
    education: resume.education.length > 0,
    skills: displaySkills(resume).length > 0,
    projects: resume.projects.length > 0,
    gaming: hasGamingExperience(resume),
  }
  return PREVIEW_SECTIONS.filter(section => present[section])
}
