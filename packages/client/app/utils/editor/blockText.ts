// The block editor's text model: plain text ↔ a document of paragraphs holding text and hard breaks (the only
// nodes the editor's schema has, so what it shows is exactly what is stored).
// Text → blocks: pieces split on blank lines become paragraphs, single line breaks hard breaks.
// Blocks → text: paragraphs joined by one blank line, empty paragraphs skipped.

export interface BlockNode {
  type: string
  text?: string
  content?: BlockNode[]
}

export interface BlockDocument {
  type: 'doc'
  content: BlockNode[]
}

function paragraphOf(piece: string): BlockNode {
  const content: BlockNode[] = []
  piece.split('\n').forEach((line, index) => {
    if (index > 0) content.push({ type: 'hardBreak' })
    if (line !== '') content.push({ type: 'text', text: line })
  })
  return content.length > 0 ? { type: 'paragraph', content } : { type: 'paragraph' }
}

export function textToBlocks(text: string): BlockDocument {
  const pieces = text.replace(/\r\n?/g, '\n').split(/\n{2,}/).filter(piece => piece.trim() !== '')
  // The schema needs at least one block: an empty text is one empty paragraph.
  return { type: 'doc', content: pieces.length > 0 ? pieces.map(paragraphOf) : [{ type: 'paragraph' }] }
}

function inlineText(node: BlockNode): string {
  if (node.type === 'text') return node.text ?? ''
  if (node.type === 'hardBreak') return '\n'
  return (node.content ?? []).map(inlineText).join('')
}

export function blocksToText(doc: { content?: readonly BlockNode[] }): string {
  return (doc.content ?? [])
    .map(inlineText)
    .filter(text => text.trim() !== '')
    .join('\n\n')
}

/** Where a query occurs in a text, case-insensitively: the start offsets, in order, without overlaps. */
export function findOffsets(text: string, query: string): number[] {
  if (query === '') return []
  // Lower-casing that changes a length (a dotted capital I) would shift the offsets: search as typed then.
  const folds = text.toLowerCase().length === text.length && query.toLowerCase().length === query.length
  const needle = folds ? query.toLowerCase() : query
  const haystack = folds ? text.toLowerCase() : text
  const found: number[] = []
  for (let at = haystack.indexOf(needle); at !== -1; at = haystack.indexOf(needle, at + needle.length)) found.push(at)
  return found
}
