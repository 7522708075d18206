import { describe, expect, it } from 'vitest'
import {
  generatedContent, readCoverLetter, readCoverLetterList, readGenerationResult,
} from '~/utils/records/coverLetters/coverLetterRecord'

describe('the cover-letter reader', () => {
  it('keeps string sections in their order, copies the carried objects and defaults the template', () => {
    const jobInfo = { resumeId: 'r1', nested: { a: 1 } }
    const letter = readCoverLetter({
      id: 'l1', company: 'Nimbus', position: 'Engineer', template: 'neon', jobInfo, personalInfo: 'x',
      content: { signature: 'S', body: 'B', count: 3, none: null },
    })
    expect(letter).toMatchObject({ id: 'l1', template: 'professional', jobInfo })
    expect(Object.keys(letter!.content)).toEqual(['signature', 'body'])
    expect(letter!.personalInfo).toBeUndefined()
    jobInfo.nested.a = 2
    expect(letter!.jobInfo).toEqual({ resumeId: 'r1', nested: { a: 1 } })
  })

  it.each([
    ['no company', { position: 'Engineer' }],
    ['a blank position', { company: 'Nimbus', position: '  ' }],
    ['not an object', ['Nimbus']],
  ])('drops a letter with %s', (_name, value) => {
    expect(readCoverLetter(value)).toBeUndefined()
  })

  it('reads a list, and anything else as an empty one', () => {
    expect(readCoverLetterList([{ company: 'Nimbus', position: 'Engineer' }, 'junk']).length).toBe(1)
    expect(readCoverLetterList({ letters: [] })).toEqual([])
  })
})

describe('the generation result', () => {
  it.each([
    ['a content map wins over a letter', { message: 'ok', content: { body: 'B', n: 1 }, coverLetter: { id: 'x', company: 'C1', position: 'P1' } },
      { message: 'ok', content: { body: 'B' } }, { body: 'B' }],
    ['a stored letter', { coverLetter: { id: 'l2', company: 'Nimbus', position: 'Engineer', content: { body: 'Hi' } } },
      { message: '', coverLetter: { id: 'l2', company: 'Nimbus', position: 'Engineer', template: 'professional', content: { body: 'Hi' } } }, { body: 'Hi' }],
    ['a letter with empty content', { coverLetter: { company: 'Nimbus', position: 'Engineer', content: {} } },
      { message: '', coverLetter: { company: 'Nimbus', position: 'Engineer', template: 'professional', content: {} } }, undefined],
    ['an unreadable letter', { message: 'm', coverLetter: { id: 'l3' } }, { message: 'm', coverLetter: undefined }, undefined],
  ])('%s', (_name, answer, result, content) => {
    const read = readGenerationResult(answer)
    expect(read).toEqual(result)
    expect(generatedContent(read!)).toEqual(content)
  })

  it.each([[null], ['text'], [{ message: 'only' }], [{ content: { n: 1 } }]])('%j is no result', (answer) => {
    expect(readGenerationResult(answer)).toBeUndefined()
  })
})
