// The runner's side of the NDJSON protocol: the job comes in as one line on standard input, messages go out as one
// JSON object per line on standard output. The stack checks every line against the same table and ends the run on
// the first fault, so this module shapes messages to fit instead of letting a long page title break a run.

export const DEFAULT_LIMITS = Object.freeze({ maxLineBytes: 256 * 1024, maxLines: 20_000, maxBytes: 32 * 1024 * 1024 })

// Longest text per member, in characters (code points). The stack refuses anything longer.
export const TEXT_LIMITS = Object.freeze({
  action: 200,
  message: 2000,
  key: 200,
  studioId: 200,
  file: 64,
  label: 200,
  url: 2048,
  error: 2000,
})
export const POSTING_TEXT_LIMITS = Object.freeze({
  externalId: 200,
  title: 500,
  company: 300,
  location: 300,
  url: 2048,
  applyUrl: 2048,
  descriptionHtml: 100_000,
  postedAt: 100,
  workplaceType: 100,
  commitment: 100,
  salaryText: 300,
})
export const MAX_DEPARTMENTS = 50
export const DEPARTMENT_LIMIT = 200
export const ORGANIZATION_LIMITS = Object.freeze({ name: 300, website: 2048, logo: 2048 })

export const MESSAGE_TYPES = Object.freeze([
  'browser_ready',
  'progress',
  'step',
  'listing',
  'list_done',
  'studio_visited',
  'screenshot',
  'warning',
  'error',
  'result',
])

// Lines kept back so that a run that used up its budget can still say how it ended.
const RESERVED_LINES = 2
const RESERVED_BYTES = 8 * 1024

export function clip(text, limit) {
  if (typeof text !== 'string') return undefined
  if (text.length <= limit) return text
  const points = Array.from(text)
  return points.length <= limit ? text : points.slice(0, limit).join('')
}

function optionalText(value, limit) {
  const text = clip(value, limit)
  return text === undefined || text === '' ? undefined : text
}

function cleanPosting(posting) {
  const clean = {}
  if (!posting || typeof posting !== 'object') return clean
  for (const [name, limit] of Object.entries(POSTING_TEXT_LIMITS)) {
    const text = optionalText(posting[name], limit)
    if (text !== undefined) clean[name] = text
  }
  if (Array.isArray(posting.departments)) {
    const departments = posting.departments
      .map((d) => optionalText(d, DEPARTMENT_LIMIT))
      .filter((d) => d !== undefined)
      .slice(0, MAX_DEPARTMENTS)
    if (departments.length) clean.departments = departments
  }
  const org = posting.hiringOrganization
  const name = org && optionalText(org.name, ORGANIZATION_LIMITS.name)
  if (name) {
    clean.hiringOrganization = { name }
    for (const member of ['website', 'logo']) {
      const text = optionalText(org[member], ORGANIZATION_LIMITS[member])
      if (text !== undefined) clean.hiringOrganization[member] = text
    }
  }
  return clean
}

// Shapes one message to the table: known members only, texts clipped, counts made whole numbers.
export function shapeMessage(type, members = {}) {
  if (!MESSAGE_TYPES.includes(type)) throw new TypeError(`unknown message type ${type}`)
  const out = { type }
  const text = (name, limit, required) => {
    const value = required ? clip(String(members[name] ?? ''), limit) : optionalText(members[name], limit)
    if (value !== undefined) out[name] = value
  }
  const count = (name, min) => {
    const n = members[name]
    if (Number.isFinite(n) && n >= min) out[name] = Math.floor(n)
  }
  switch (type) {
    case 'progress':
      text('action', TEXT_LIMITS.action, true)
      text('message', TEXT_LIMITS.message)
      count('step', 0)
      count('totalSteps', 1)
      break
    case 'step':
      text('action', TEXT_LIMITS.action, true)
      out.status = ['ok', 'error', 'skipped'].includes(members.status) ? members.status : 'error'
      text('message', TEXT_LIMITS.message)
      break
    case 'listing':
      text('key', TEXT_LIMITS.key, true)
      out.posting = cleanPosting(members.posting)
      break
    case 'list_done':
      text('key', TEXT_LIMITS.key, true)
      out.complete = members.complete === true
      out.pages = Number.isFinite(members.pages) && members.pages >= 0 ? Math.floor(members.pages) : 0
      break
    case 'studio_visited':
      text('studioId', TEXT_LIMITS.studioId, true)
      break
    case 'screenshot':
      text('file', TEXT_LIMITS.file, true)
      text('label', TEXT_LIMITS.label)
      break
    case 'warning':
      text('message', TEXT_LIMITS.message, true)
      break
    case 'error':
      text('message', TEXT_LIMITS.message, true)
      text('url', TEXT_LIMITS.url)
      break
    case 'result':
      out.success = members.success === true
      text('error', TEXT_LIMITS.error)
      if (members.data && typeof members.data === 'object' && !Array.isArray(members.data)) out.data = members.data
      break
  }
  for (const name of ['action', 'key', 'studioId', 'file', 'message']) {
    if (out[name] === '' && type !== 'result') out[name] = name === 'message' ? '(no message)' : '-'
  }
  return out
}

// One writer per process. `send` keeps within the run's line and byte budget (a listing whose line would be too
// long loses its description first); once the budget is nearly spent, further messages are dropped and counted so
// the result still fits. Nothing is written after the result.
export function createWriter({ limits = DEFAULT_LIMITS, write } = {}) {
  const max = { ...DEFAULT_LIMITS, ...(limits || {}) }
  const output = write ?? ((line) => new Promise((resolve) => (process.stdout.write(line) ? resolve() : process.stdout.once('drain', resolve))))
  let lines = 0
  let bytes = 0
  let dropped = 0
  let finished = false

  function encode(message) {
    let line = JSON.stringify(message) + '\n'
    if (Buffer.byteLength(line) > max.maxLineBytes && message.posting?.descriptionHtml) {
      delete message.posting.descriptionHtml
      line = JSON.stringify(message) + '\n'
    }
    if (Buffer.byteLength(line) > max.maxLineBytes && message.type === 'result' && message.data) {
      delete message.data
      line = JSON.stringify(message) + '\n'
    }
    return Buffer.byteLength(line) > max.maxLineBytes ? null : line
  }

  async function send(type, members) {
    if (finished) return false
    const isResult = type === 'result'
    const line = encode(shapeMessage(type, members))
    if (line === null) {
      dropped++
      return false
    }
    const size = Buffer.byteLength(line)
    const lineRoom = isResult ? max.maxLines : max.maxLines - RESERVED_LINES
    const byteRoom = isResult ? max.maxBytes : max.maxBytes - RESERVED_BYTES
    if (lines + 1 > lineRoom || bytes + size > byteRoom) {
      dropped++
      return false
    }
    lines++
    bytes += size
    if (isResult) finished = true
    await output(line)
    return true
  }

  return {
    send,
    result: (members) => send('result', members),
    get dropped() {
      return dropped
    },
    get finished() {
      return finished
    },
  }
}

// Reads the job: the first line of standard input, at most `maxBytes`. The stream stays open afterwards; its end
// means the stack is gone, which `onEnd` reports.
export function readJob(input = process.stdin, { maxBytes = 1024 * 1024, onEnd } = {}) {
  return new Promise((resolve, reject) => {
    let buffered = ''
    let done = false
    const finish = (error, job) => {
      if (done) return
      done = true
      input.off('data', onData)
      if (error) reject(error)
      else resolve(job)
      input.resume() // keep reading so the end of the stream is noticed
    }
    const onData = (chunk) => {
      buffered += chunk
      const newline = buffered.indexOf('\n')
      if (newline === -1) {
        if (buffered.length > maxBytes) finish(new Error('the job line is too long'))
        return
      }
      try {
        const job = JSON.parse(buffered.slice(0, newline))
        if (!job || typeof job !== 'object' || Array.isArray(job)) throw new Error('the job is not an object')
        finish(null, job)
      } catch (error) {
        finish(error)
      }
    }
    input.setEncoding('utf8')
    input.on('data', onData)
    input.once('end', () => {
      finish(new Error('standard input ended before the job arrived'))
      onEnd?.()
    })
  })
}
