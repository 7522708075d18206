import { describe, expect, it } from 'vitest'
import { normalizeLocalEndpoint } from '~/utils/records/settings/aiProviders'
import { DEFAULT_GAMING_PORTALS, normalizeGamingPortals, normalizeJobProviders } from '~/utils/records/settings/jobProviders'
import { defaultJobTaxonomy, normalizeJobTaxonomy } from '~/utils/records/settings/jobTaxonomy'
import { normalizeAutomationSettings, normalizeEmailTransport, normalizeSettings } from '~/utils/records/settings/settingsRecord'

describe('local endpoint rule', () => {
  it.each([
    ['http://localhost:11434/', 'http://localhost:11434/v1'],
    ['  http://127.0.0.1:11434  ', 'http://localhost:11434/v1'],
    ['http://localhost:11434/v1///', 'http://localhost:11434/v1'],
    ['http://[::1]:8080', 'http://[::1]:8080'],
    ['https://127.0.0.1:8443/openai/v1/', 'https://127.0.0.1:8443/openai/v1'],
    ['HTTP://LOCALHOST:1234/v1', 'http://localhost:1234/v1'],
  ])('accepts %j as %j', (input, expected) => {
    expect(normalizeLocalEndpoint(input)).toBe(expected)
  })

  it.each([
    ['private network address', 'http://192.168.1.20:11434/v1'],
    ['ftp scheme', 'ftp://localhost:11434'],
    ['credentials', 'http://user:pw@localhost:11434/v1'],
    ['a name that only starts like loopback', 'http://localhost.evil.test:11434'],
    ['unparseable', 'localhost:11434'],
    ['blank', '   '],
    ['not text', 11434],
  ])('rejects %s', (_name, input) => {
    expect(normalizeLocalEndpoint(input)).toBeUndefined()
  })
})

describe('settings record', () => {
  it.each([
    ['not a record', []],
    ['without id', { theme: 'business' }],
    ['blank id', { id: '  ' }],
  ])('is invalid %s', (_name, body) => {
    expect(normalizeSettings(body)).toBeUndefined()
  })

  it('fills defaults for a bare record', () => {
    const settings = normalizeSettings({ id: 's1' })!
    expect(settings).toMatchObject({
      id: 's1',
      preferredProvider: 'local',
      theme: 'corporate',
      language: 'en-US',
      documentPageSize: 'auto',
      notifications: { achievements: true, dailyChallenges: true, levelUp: true, jobAlerts: true },
    })
    expect(settings.brandSettings.name).toBe('TullyForge')
    for (const absent of ['automationSettings', 'jobTaxonomy', 'emailTransportSettings', 'providerDiagnostics', 'localModelEndpoint', 'hasLocalKey']) {
      expect(settings).not.toHaveProperty(absent)
    }
  })

  it('keeps only valid fields of the right type', () => {
    const settings = normalizeSettings({
      id: 's1', preferredProvider: 'mystery', theme: ' tully-dark ', language: 'de-DE', localModelName: '  ',
      localModelEndpoint: 'http://10.0.0.5:11434', hasGeminiKey: 'yes', hasOpenaiKey: true, secretsState: 'sealed', notifications: { levelUp: false, jobAlerts: 'no' },
      brandSettings: { name: 'Studio Hub', darkTheme: { primary: 'red', accent: 3 } },
    })!
    expect(settings.preferredProvider).toBe('local')
    expect(settings.theme).toBe('business')
    expect(settings.language).toBe('en-US')
    expect(normalizeSettings({ id: 's1', documentPageSize: 'A4' })!.documentPageSize).toBe('auto')
    expect(normalizeSettings({ id: 's1', documentPageSize: 'letter' })!.documentPageSize).toBe('letter')
    expect(settings).not.toHaveProperty('localModelName')
    expect(settings).not.toHaveProperty('localModelEndpoint')
    expect(settings).not.toHaveProperty('hasGeminiKey')
    expect(settings.hasOpenaiKey).toBe(true)
    expect(settings).not.toHaveProperty('secretsState')
    expect(settings.notifications).toEqual({ achievements: true, dailyChallenges: true, levelUp: false, jobAlerts: true })
    expect(settings.brandSettings.name).toBe('Studio Hub')
    expect(settings.brandSettings.darkTheme.primary).toBe('red')
    expect(settings.brandSettings.darkTheme.accent).toBe('oklch(74% 0.13 150)')
  })

  it('reads whether the stored secrets are locked', () => {
    for (const state of ['available', 'locked', 'unavailable'] as const) {
      expect(normalizeSettings({ id: 's1', secretsState: state, hasOpenaiKey: true })).toMatchObject({ secretsState: state, hasOpenaiKey: true })
    }
  })

  describe('routing', () => {
    const purposes = ['chat', 'interviewQuestions', 'interviewFeedback', 'resume', 'coverLetter', 'emailResponse', 'jobMatch', 'scrapeEnrichment', 'automationFieldMapping']

    it('sends chat with an unknown provider to local and other purposes to the preferred provider', () => {
      const { aiRouting } = normalizeSettings({ id: 's', preferredProvider: 'claude', aiRouting: { chat: { provider: 'skynet', model: 'x1' }, resume: { model: '  ' } } })!
      expect(aiRouting.chat).toEqual({ provider: 'local', model: 'x1' })
      expect(aiRouting.resume).toEqual({ provider: 'claude' })
      for (const purpose of purposes.filter(p => p !== 'chat')) expect(aiRouting[purpose as 'resume'].provider).toBe('claude')
    })

    it.each([[undefined], ['chat'], [[{ chat: { provider: 'openai' } }]]])('routes every purpose to local when aiRouting is %j', (aiRouting) => {
      const settings = normalizeSettings({ id: 's', preferredProvider: 'openai', aiRouting })!
      expect(Object.keys(settings.aiRouting)).toEqual(purposes)
      expect(new Set(Object.values(settings.aiRouting).map(route => route.provider))).toEqual(new Set(['local']))
    })
  })

  it('reads diagnostics for known providers only, with defaults', () => {
    const { providerDiagnostics } = normalizeSettings({
      id: 's',
      providerDiagnostics: {
        local: { code: 'unreachable', endpoint: 'http://localhost:11434/v1', availableModels: ['a', 1] },
        gemini: { provider: 'nope', code: 'weird' },
        claude: 'broken',
        other: { code: 'healthy' },
      },
    })!
    expect(providerDiagnostics).toEqual({
      local: { provider: 'local', code: 'unreachable', checkedAt: '1970-01-01T00:00:00.000Z', endpoint: 'http://localhost:11434/v1', availableModels: ['a'] },
      gemini: { provider: 'gemini', code: 'error', checkedAt: '1970-01-01T00:00:00.000Z', availableModels: [] },
    })
  })
})

describe('AI request time-out', () => {
  it.each([[undefined, 60], [5, 5], [600, 600], [4, 60], [601, 60], [30.5, 60], ['90', 60], [null, 60]])('%j reads as %j', (input, expected) => {
    expect(normalizeSettings({ id: 'default', aiRequestTimeoutSeconds: input })!.aiRequestTimeoutSeconds).toBe(expected)
  })
})

describe('automation settings', () => {
  it.each([[30, 90], [45, 45], ['60', 90], [Infinity, 90], [undefined, 90]])('defaultTimeout %j reads as %j', (input, expected) => {
    expect(normalizeAutomationSettings({ defaultTimeout: input })!.defaultTimeout).toBe(expected)
  })

  it('fills every default, including the speech profile and job providers', () => {
    const automation = normalizeAutomationSettings({ defaultBrowser: 'safari', headless: false, speech: { stt: { provider: 'openai', model: ' ' }, tts: { format: 'ogg' } } })!
    expect(automation).toMatchObject({
      headless: false, screenshotRetention: 7, maxConcurrentRuns: 1, defaultBrowser: 'chrome', enableSmartSelectors: true, autoSaveScreenshots: true,
    })
    expect(automation.speech).toEqual({
      locale: 'en-US',
      stt: { provider: 'openai', model: 'whisper-tiny', endpoint: 'http://127.0.0.1:8090/v1' },
      tts: { provider: 'local', model: 'kokoro', endpoint: 'http://127.0.0.1:8880/v1', voice: 'af_heart', format: 'wav' },
    })
    expect(automation.jobProviders).toMatchObject({
      providerTimeoutMs: 5000, companyBoardResultLimit: 50, gamingBoardResultLimit: 50, greenhouseMaxPages: 5, leverMaxPages: 5,
      unknownLocationLabel: 'Unknown location', unknownCompanyLabel: 'Unknown company', greenhouseBoards: [], leverCompanies: [], companyBoards: [],
    })
    expect(automation.jobProviders.gamingPortals).toEqual(DEFAULT_GAMING_PORTALS)
    expect(normalizeAutomationSettings('x')).toBeUndefined()
  })

  it('reads board lists and templates', () => {
    const providers = normalizeJobProviders({
      companyBoards: [{ name: 'Riot', token: 'riot', type: 'myspace', priority: 'high' }, 'junk', { name: 'Larian', type: 'lever', enabled: true, priority: 2 }],
      greenhouseBoards: [{ board: 'b', enabled: 'yes' }],
      companyBoardApiTemplates: { lever: 'https://lever.internal/{token}', ashby: '  ', unknown: 'x' },
    })
    expect(providers.companyBoards).toEqual([
      { name: 'Riot', token: 'riot', type: 'greenhouse', enabled: false, priority: 0 },
      { name: 'Larian', token: '', type: 'lever', enabled: true, priority: 2 },
    ])
    expect(providers.greenhouseBoards).toEqual([{ board: 'b', company: '', enabled: false }])
    expect(providers.companyBoardApiTemplates.lever).toBe('https://lever.internal/{token}')
    expect(providers.companyBoardApiTemplates.ashby).toContain('organizationSlug={token}')
    expect(Object.keys(providers.companyBoardApiTemplates)).toHaveLength(8)
  })
})

describe('gaming portals', () => {
  it('are always the six defaults in order, matched by id or, for unknown ids, by position', () => {
    const portals = normalizeGamingPortals([
      { id: 'mystery', name: ' Renamed Hitmarker ', enabled: false },
      { id: 'pocketgamer', enabled: true, fallbackUrl: 'https://jobs.example.com/pg' },
      { id: 'grackle', name: '  ', fallbackUrl: 'https://grackle.test/jobs' },
      { id: 'remotegamejobs', source: ' rgj ', fallbackUrl: ' https://rgj.jobs/board ' },
    ])
    expect(portals.map(portal => portal.id)).toEqual(['hitmarker', 'grackle', 'workwithindies', 'remotegamejobs', 'gamesjobsdirect', 'pocketgamer'])
    expect(portals[0]).toMatchObject({ name: 'Renamed Hitmarker', enabled: false, source: 'hitmarker' })
    expect(portals[1]).toEqual(DEFAULT_GAMING_PORTALS[1])
    expect(portals[3]).toMatchObject({ source: 'rgj', fallbackUrl: 'https://rgj.jobs/board' })
    expect(portals[5]).toMatchObject({ enabled: true, fallbackUrl: DEFAULT_GAMING_PORTALS[5]!.fallbackUrl })
    expect(normalizeGamingPortals('x')).toEqual(DEFAULT_GAMING_PORTALS)
  })
})

describe('job taxonomy', () => {
  it('builds the default taxonomy with its id rules', () => {
    const taxonomy = defaultJobTaxonomy()
    expect(taxonomy.keywords).toHaveLength(112)
    expect(taxonomy.studioRules).toHaveLength(68)
    const ids = taxonomy.keywords.map(keyword => keyword.id)
    expect(ids).toContain('requirement:0:c++')
    expect(ids).toContain('technology:6:3ds-max')
    expect(ids).toContain('role:7:ui/ux-designer')
    expect(ids).toContain('remote-location:1:work-from-home')
    expect(new Set(ids).size).toBe(ids.length)
    expect(taxonomy.studioRules.map(rule => rule.id)).toEqual(expect.arrayContaining(['aaa:0:riot', 'vr/ar:1:oculus', 'aaa:41:take-two', 'esports:2:hitmarker']))
    expect(taxonomy.keywords.find(keyword => keyword.id === 'genre:3:moba')).toEqual({ id: 'genre:3:moba', category: 'genre', label: 'MOBA', synonyms: [], sortOrder: 3, enabled: true })
  })

  it('normalises received lists and takes the defaults for missing ones', () => {
    const taxonomy = normalizeJobTaxonomy({
      keywords: [{ label: 'Rust', category: 'language', synonyms: ['rs', 1] }, 'junk', { id: 'k', category: 'genre', sortOrder: 9, enabled: false }],
    })!
    expect(taxonomy.keywords).toEqual([
      { id: 'keyword-0', category: 'technology', label: 'Rust', synonyms: ['rs'], sortOrder: 0, enabled: true },
      { id: 'k', category: 'genre', label: '', synonyms: [], sortOrder: 9, enabled: false },
    ])
    expect(taxonomy.studioRules).toEqual(defaultJobTaxonomy().studioRules)
    expect(normalizeJobTaxonomy({ studioRules: [{ keyword: 'x', studioType: 'Huge' }] })!.studioRules)
      .toEqual([{ id: 'studio-rule-0', studioType: 'Indie', keyword: 'x', sortOrder: 0, enabled: true }])
    expect(normalizeJobTaxonomy(null)).toBeUndefined()
  })
})

describe('e-mail transport', () => {
  it.each([
    [{}, { host: '', port: 587, security: 'starttls', authMethod: 'plain', username: '', fromEmail: '', fromName: '', connectionTimeoutSeconds: 15 }],
    [{ host: 'smtp.mail', port: 465, security: 'tls', authMethod: 'login', connectionTimeoutSeconds: 30 }, { host: 'smtp.mail', port: 465, security: 'tls', authMethod: 'login', username: '', fromEmail: '', fromName: '', connectionTimeoutSeconds: 30 }],
    [{ security: 'ssl', authMethod: 'oauth', port: '25' }, { host: '', port: 587, security: 'starttls', authMethod: 'plain', username: '', fromEmail: '', fromName: '', connectionTimeoutSeconds: 15 }],
  ])('%j', (input, expected) => {
    expect(normalizeEmailTransport(input)).toEqual(expected)
  })
})
