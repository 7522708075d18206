// The one rule table of the scraper: every selector the scripts use lives here, nowhere else.
//
// An entry describes one site:
// - list: the listing item and its link, plus field selectors inside an item (used only for what structured data
//   on the page lacks);
// - pagination: how the next list page is reached — `next` (a link), `param` (a query parameter counted up),
//   `loadMore` (a button) or `scroll` — and the most pages read;
// - detail: field selectors of a posting's own page, read only after its schema.org JobPosting JSON-LD;
// - hostDelayMs and pageTimeoutMs: the wait between two requests to the host and the time one page may take.
//
// schema.org JobPosting JSON-LD always comes first, on list and detail pages alike, so a site that changes its
// markup but keeps its structured data keeps working.

const defaults = { hostDelayMs: 1000, pageTimeoutMs: 15_000 }

const commonDetail = {
  title: 'h1',
  company: '[itemprop="hiringOrganization"], .company, .company-name',
  location: '[itemprop="jobLocation"], .location, .job-location',
  description: '[itemprop="description"], .job-description, .description, article',
  applyUrl: 'a.apply, a[href*="apply"]',
  postedAt: 'time[datetime]',
}

export const portalRules = {
  hitmarker: {
    ...defaults,
    list: {
      item: '.job-listing, article.job',
      link: 'a.job-link, a[href*="/jobs/"]',
      fields: { title: '.job-title, h2, h3', company: '.job-company, .company', location: '.job-location, .location' },
    },
    pagination: { type: 'next', next: 'a[rel="next"], .pagination a.next', maxPages: 10 },
    detail: commonDetail,
  },
  grackle: {
    ...defaults,
    list: {
      item: '.job-row, li.job',
      link: 'a.job-row__link, a',
      fields: { title: '.job-row__title, .title', company: '.job-row__company, .company', location: '.job-row__location, .location' },
    },
    pagination: { type: 'param', param: 'page', first: 1, maxPages: 10 },
    detail: commonDetail,
  },
  workwithindies: {
    ...defaults,
    list: {
      item: '.job-card, .w-dyn-item',
      link: 'a.job-card__link, a',
      fields: { title: '.job-card__title, h3', company: '.job-card__company, .company', location: '.job-card__location, .location' },
    },
    pagination: { type: 'loadMore', button: 'button.load-more, .load-more a', maxPages: 10 },
    detail: commonDetail,
  },
  remotegamejobs: {
    ...defaults,
    list: {
      item: '.job-post, .job',
      link: 'a.job-post__link, a',
      fields: { title: '.job-post__title, h2', company: '.job-post__company, .company', location: '.job-post__location, .location' },
    },
    pagination: { type: 'scroll', maxPages: 10 },
    detail: commonDetail,
  },
  gamesjobsdirect: {
    ...defaults,
    list: {
      item: '.vacancy, .job-result',
      link: 'a.vacancy__link, a',
      fields: { title: '.vacancy__title, h2', company: '.vacancy__company, .company', location: '.vacancy__location, .location' },
    },
    pagination: { type: 'next', next: 'a.next-page, a[rel="next"]', maxPages: 10 },
    detail: commonDetail,
  },
  pocketgamer: {
    ...defaults,
    list: {
      item: '.job-item, .jobs-list li',
      link: 'a.job-item__link, a',
      fields: { title: '.job-item__title, h3', company: '.job-item__company, .company', location: '.job-item__location, .location' },
    },
    pagination: { type: 'param', param: 'page', first: 1, maxPages: 10 },
    detail: commonDetail,
  },
}

// Studio careers pages: JobPosting JSON-LD, then links that look like postings.
export const careersRule = {
  ...defaults,
  // Anchors on the studio's site that lead to its careers page.
  careersLink: { text: /\b(careers?|jobs|join us|work with us)\b/i },
  // A posting link: its path names a job, and its text reads like a title.
  postingLink: {
    href: /\/(jobs?|careers?|positions?|openings?|vacanc(y|ies)|postings?|o|j)\/[^/?#]+/i,
    minText: 3,
    maxText: 120,
  },
  maxPostings: 200,
}

export const portalIds = Object.keys(portalRules)

export default portalRules

export function ruleFor(portalId) {
  return Object.hasOwn(portalRules, portalId) ? portalRules[portalId] : null
}
