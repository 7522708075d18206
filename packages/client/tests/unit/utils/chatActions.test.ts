import { describe, expect, it } from 'vitest'
import { findJobApplyAction, jobUrlSummary } from '~/utils/chatActions'

describe('job-apply action in a reply', () => {
  it.each([
    ['Sure! {"action":"job_apply","jobUrl":"https://jobs.test/1","resumeId":"r-1"}', { action: 'job_apply', jobUrl: 'https://jobs.test/1', resumeId: 'r-1' }],
    ['{ "action" :  "job_apply" , "jobUrl": " https://jobs.test/1 ", "resumeId": " r-1 ", "coverLetterId": "c-1", "jobId": "  " }',
      { action: 'job_apply', jobUrl: 'https://jobs.test/1', resumeId: 'r-1', coverLetterId: 'c-1' }],
    ['{\n"action":\t"job_apply",\n"jobUrl":"u","resumeId":"r","jobId":"j-9"}', { action: 'job_apply', jobUrl: 'u', resumeId: 'r', jobId: 'j-9' }],
    // Two objects: only the first counts.
    ['{"action":"job_apply","jobUrl":"first","resumeId":"r-1"} then {"action":"job_apply","jobUrl":"second","resumeId":"r-2"}',
      { action: 'job_apply', jobUrl: 'first', resumeId: 'r-1' }],
    // The first match decides even when it is unusable: a later object is not tried.
    ['{"action":"job_apply","jobUrl":"first"} {"action":"job_apply","jobUrl":"second","resumeId":"r-2"}', undefined],
    ['{"action":"job_apply","jobUrl":"https://jobs.test/1"}', undefined],
    ['{"action":"job_apply","jobUrl":"u","resumeId":"   "}', undefined],
    ['{"action":"job_apply","jobUrl":"u","resumeId":"r","meta":{"a":1}}', undefined],
    ['{"action":"job_apply","jobUrl":"u","resumeId":"r",}', undefined],
    ['{"type":"job_apply","jobUrl":"u","resumeId":"r"}', undefined],
    ['{"action":"job_apply","jobUrl":42,"resumeId":"r"}', undefined],
    ['no action here', undefined],
  ])('%s', (reply, expected) => {
    expect(findJobApplyAction(reply)).toEqual(expected)
  })
})

describe('job URL on the card', () => {
  it.each([
    ['https://jobs.test/studio/123?ref=x', 'jobs.test/studio/123'],
    ['http://jobs.test/', 'jobs.test'],
    ['javascript:alert(1)', 'javascript:alert(1)'],
    ['not a url', 'not a url'],
  ])('%s', (url, shown) => {
    expect(jobUrlSummary(url)).toBe(shown)
  })
})
