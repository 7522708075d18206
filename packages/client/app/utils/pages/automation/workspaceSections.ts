// The sections of a sectioned automation page, chosen by the route's `section` query.

export interface WorkspaceSection {
  id: string
  labelKey: string
  descriptionKey: string
  iconName: string
}

/** The section named by the route's `section` query (its first value), else the first section. */
export function activeSectionId(query: unknown, sections: readonly WorkspaceSection[]): string {
  const value = Array.isArray(query) ? query[0] : query
  return sections.find(section => section.id === value)?.id ?? sections[0]!.id
}

