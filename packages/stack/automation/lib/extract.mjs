// The extraction engine: schema.org JobPosting JSON-LD first, then the rule table's selectors, and the clean-up that
// treats every page text as hostile data (capped, control characters removed, http(s) links only, made absolute).

export const limits = { title: 300, company: 200, location: 200, description: 20_000, list: 50, entry: 200, url: 2000 }

// Raw texts read inside the page are cut long before the caps, so a multi-megabyte title never crosses into Node.
const pageTextCut = 4 * limits.description

// eslint-disable-next-line no-control-regex
const controlChars = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F-\u009F\u200B-\u200F\u202A-\u202E\u2066-\u2069]/g

export function cleanText(value, limit) {
  if (typeof value !== 'string') return ''
  const text = value.replace(controlChars, ' ').replace(/\s+/g, ' ').trim()
  return text.length > limit ? text.slice(0, limit).trimEnd() : text
}

// HTML keeps its line structure for the stack's HTML-to-text step; only control characters go.
export function cleanHtml(value, limit = limits.description) {
  if (typeof value !== 'string') return ''
  const html = value.replace(/\r\n?/g, '\n').replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F]/g, '').trim()
  return html.length > limit ? html.slice(0, limit) : html
}

// An absolute http(s) URL, or '' for anything else (javascript:, data:, mailto:, garbage).
export function safeUrl(href, base) {
  if (typeof href !== 'string' || href.trim() === '') return ''
  try {
    const url = new URL(href.trim(), base)
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return ''
    url.hash = ''
    const text = url.href
    return text.length > limits.url ? '' : text
  } catch {
    return ''
  }
}

function textOf(value) {
  if (typeof value === 'string') return value
  if (typeof value === 'number') return String(value)
  if (value && typeof value === 'object' && !Array.isArray(value)) {
    return textOf(value.name ?? value.value ?? value['@value'] ?? '')
  }
  return ''
}

function listOf(value) {
  if (value === undefined || value === null) return []
  return Array.isArray(value) ? value : [value]
}

function isJobPosting(node) {
  return listOf(node['@type']).some((type) => typeof type === 'string' && /(^|[/:])JobPosting$/.test(type))
}

// Every JobPosting object in a page's JSON-LD blocks: a single object, an array, an @graph, or nested in another
// node. Bounded in depth and count because the page writes it.
export function findJobPostings(blocks, max = 500) {
  const found = []
  const visit = (node, depth) => {
    if (found.length >= max || depth > 8 || node === null || typeof node !== 'object') return
    if (Array.isArray(node)) {
      for (const item of node.slice(0, max)) visit(item, depth + 1)
      return
    }
    if (isJobPosting(node)) {
      found.push(node)
      return
    }
    for (const key of ['@graph', 'itemListElement', 'item', 'mainEntity']) {
      if (key in node) visit(node[key], depth + 1)
    }
  }
  for (const block of blocks) {
    if (typeof block !== 'string') continue
    try {
      visit(JSON.parse(block), 0)
    } catch {
      // A broken block is the page's fault; the selectors still get their turn.
    }
  }
  return found
}

function addressText(place) {
  if (typeof place === 'string') return place
  if (!place || typeof place !== 'object') return ''
  const address = place.address ?? place
  if (typeof address === 'string') return address
  const parts = [address.addressLocality, address.addressRegion, textOf(address.addressCountry)]
  return parts.filter((part) => typeof part === 'string' && part.trim() !== '').join(', ') || textOf(place.name)
}

function salaryText(salary) {
  if (!salary || typeof salary !== 'object') return typeof salary === 'string' || typeof salary === 'number' ? String(salary) : ''
  const value = salary.value ?? {}
  const amount = typeof value === 'object'
    ? [value.minValue, value.maxValue].filter((v) => v !== undefined).join('–') || textOf(value.value)
    : String(value)
  const unit = typeof value === 'object' && typeof value.unitText === 'string' ? ` per ${value.unitText.toLowerCase()}` : ''
  return amount ? `${typeof salary.currency === 'string' ? `${salary.currency} ` : ''}${amount}${unit}` : ''
}

// A JobPosting node as the listing message's posting (not yet cleaned).
export function postingFromJsonLd(node) {
  const organization = node.hiringOrganization
  const locations = listOf(node.jobLocation).map(addressText).filter(Boolean)
  const remote = listOf(node.jobLocationType).some((t) => typeof t === 'string' && /telecommute/i.test(t))
  const posting = {
    externalId: textOf(node.identifier),
    title: textOf(node.title) || textOf(node.name),
    company: textOf(organization),
    location: locations.join('; ') || (remote ? 'Remote' : ''),
    url: textOf(node.url),
    descriptionHtml: typeof node.description === 'string' ? node.description : '',
    postedAt: textOf(node.datePosted),
    workplaceType: remote ? 'remote' : '',
    commitment: listOf(node.employmentType).map(textOf).filter(Boolean).join(', '),
    salaryText: salaryText(node.baseSalary),
    departments: listOf(node.occupationalCategory ?? node.industry).map(textOf).filter(Boolean),
  }
  if (organization && typeof organization === 'object') {
    posting.hiringOrganization = {
      name: textOf(organization.name),
      website: textOf(organization.sameAs ?? organization.url),
      logo: textOf(organization.logo?.url ?? organization.logo),
    }
  }
  return posting
}

// The posting as it leaves the script: every text capped and plain, every link absolute http(s), empty members
// dropped.
export function cleanPosting(raw, base) {
  const out = {}
  const put = (key, value) => {
    if (value) out[key] = value
  }
  put('externalId', cleanText(raw.externalId, limits.entry))
  put('title', cleanText(raw.title, limits.title))
  put('company', cleanText(raw.company, limits.company))
  put('location', cleanText(raw.location, limits.location))
  put('url', safeUrl(raw.url, base))
  put('applyUrl', safeUrl(raw.applyUrl, base))
  put('descriptionHtml', cleanHtml(raw.descriptionHtml))
  put('postedAt', cleanText(raw.postedAt, 64))
  put('workplaceType', cleanText(raw.workplaceType, 32))
  put('commitment', cleanText(raw.commitment, limits.entry))
  put('salaryText', cleanText(raw.salaryText, limits.entry))
  const departments = listOf(raw.departments).map((d) => cleanText(d, limits.entry)).filter(Boolean)
  if (departments.length) out.departments = departments.slice(0, limits.list)
  const organization = raw.hiringOrganization
  if (organization && typeof organization === 'object') {
    const name = cleanText(organization.name, limits.company)
    if (name) {
      out.hiringOrganization = { name }
      const website = safeUrl(organization.website, base)
      const logo = safeUrl(organization.logo, base)
      if (website) out.hiringOrganization.website = website
      if (logo) out.hiringOrganization.logo = logo
    }
  }
  return out
}

// Fills what `primary` lacks from `fallback` (structured data first, selectors only for the gaps).
export function fillGaps(primary, fallback) {
  const out = { ...primary }
  for (const [key, value] of Object.entries(fallback)) {
    const have = out[key]
    if (have === undefined || have === '' || (Array.isArray(have) && have.length === 0)) out[key] = value
  }
  return out
}

// The fields a listing still needs from its detail page.
export function missingFields(posting) {
  return ['title', 'company', 'location', 'descriptionHtml'].filter((key) => !posting[key])
}

// ---- Readers that run inside the page. Each returns plain data, already cut to a bounded size. ----

export async function readJsonLd(page) {
  return page.$$eval(
    'script[type="application/ld+json"]',
    (scripts, cut) => scripts.slice(0, 50).map((s) => (s.textContent ?? '').slice(0, cut)),
    2_000_000,
  )
}

// One record per list item: its link and the texts of the rule's field selectors.
export async function readListItems(page, list, max) {
  return page.$$eval(
    list.item,
    (items, { list, max, cut }) =>
      items.slice(0, max).map((item) => {
        const link = item.matches(list.link) ? item : item.querySelector(list.link)
        const record = { url: link?.getAttribute('href') ?? '' }
        for (const [key, selector] of Object.entries(list.fields ?? {})) {
          record[key] = (item.querySelector(selector)?.textContent ?? '').slice(0, cut)
        }
        return record
      }),
    { list: { item: list.item, link: list.link, fields: list.fields }, max, cut: pageTextCut },
  )
}

// A detail page's fields by the rule's selectors; the description keeps its markup.
export async function readDetailFields(page, fields) {
  return page.evaluate(
    ({ fields, cut }) => {
      const pick = (selector) => (selector ? document.querySelector(selector) : null)
      const text = (selector) => (pick(selector)?.textContent ?? '').slice(0, cut)
      const apply = pick(fields.applyUrl)
      const posted = pick(fields.postedAt)
      return {
        title: text(fields.title),
        company: text(fields.company),
        location: text(fields.location),
        descriptionHtml: (pick(fields.description)?.innerHTML ?? '').slice(0, cut),
        applyUrl: apply?.getAttribute('href') ?? '',
        postedAt: posted?.getAttribute('datetime') ?? '',
      }
    },
    { fields, cut: pageTextCut },
  )
}

// Anchors of the page: href (as written) and text, bounded.
export async function readLinks(page, max = 2000) {
  return page.$$eval(
    'a[href]',
    (anchors, max) =>
      anchors.slice(0, max).map((a) => ({ href: a.getAttribute('href') ?? '', text: (a.textContent ?? '').slice(0, 300) })),
    max,
  )
}
