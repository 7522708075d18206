// The library's search: the trimmed, lower-cased query as a substring of a résumé's name or template.
import type { Resume } from '../../records/resumes/resumeRecord'

export const RESUME_LIBRARY_PAGE_SIZE = 6

export function filterResumes(resumes: readonly Resume[], query: string): Resume[] {
  const needle = query.trim().toLowerCase()
  if (needle === '') return [...resumes]
  return resumes.filter(resume => (resume.name ?? '').toLowerCase().includes(needle) || resume.template.toLowerCase().includes(needle))
}
