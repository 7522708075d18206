// Job taxonomy: keywords that classify postings and rules that map company names to studio types.
import { asFiniteNumber, asString, asStringArray, isRecord, pickAllowed } from '../../coerce'

export const KEYWORD_CATEGORIES = ['remote-location', 'hybrid-location', 'requirement', 'technology', 'genre', 'platform', 'role'] as const
export type KeywordCategory = (typeof KEYWORD_CATEGORIES)[number]

export const TAXONOMY_STUDIO_TYPES = ['AAA', 'Indie', 'Mobile', 'VR/AR', 'Platform', 'Esports', 'Unknown'] as const
export type TaxonomyStudioType = (typeof TAXONOMY_STUDIO_TYPES)[number]

export interface TaxonomyKeyword {
  id: string
  category: KeywordCategory
  label: string
  synonyms: string[]
  sortOrder: number
  enabled: boolean
}

export interface StudioRule {
  id: string
  studioType: TaxonomyStudioType
  keyword: string
  sortOrder: number
  enabled: boolean
}

export interface JobTaxonomy {
  keywords: TaxonomyKeyword[]
  studioRules: StudioRule[]
}

const DEFAULT_KEYWORDS: Record<KeywordCategory, string[]> = {
  'remote-location': ['remote', 'work from home', 'wfh', 'anywhere'],
  'hybrid-location': ['hybrid'],
  'requirement': ['C++', 'C#', 'Unity', 'Unreal Engine', 'Python', 'Java', 'JavaScript', 'Graphics Programming', 'Game Design',
    'Level Design', '3D Modeling', 'Animation', 'UI/UX', 'Networking', 'Multiplayer', 'AI Programming'],
  'technology': ['Unity', 'Unreal Engine', 'Godot', 'CryEngine', 'Blender', 'Maya', '3ds Max', 'Substance Painter', 'ZBrush',
    'Photoshop', 'Git', 'Perforce', 'Jira', 'C++', 'C#', 'Python', 'Lua', 'DirectX', 'OpenGL', 'Vulkan', 'Metal', 'AWS', 'Azure',
    'Docker', 'Kubernetes'],
  'genre': ['RPG', 'FPS', 'MMORPG', 'MOBA', 'Battle Royale', 'Strategy', 'Simulation', 'Sports', 'Racing', 'Horror', 'Platformer', 'Puzzle'],
  'platform': ['PC', 'Console', 'Mobile', 'PlayStation', 'Xbox', 'Switch', 'Steam', 'VR', 'AR', 'Web'],
  'role': ['Game Designer', 'Level Designer', 'Systems Designer', 'Narrative Designer', 'Quest Designer', 'Combat Designer',
    'Economy Designer', 'UI/UX Designer', 'Gameplay Programmer', 'Engine Programmer', 'Graphics Programmer', 'AI Programmer',
    'Network Programmer', 'Tools Programmer', 'Build Engineer', 'Technical Artist', 'Concept Artist', '3D Modeler', 'Animator',
    'VFX Artist', 'Environment Artist', 'Character Artist', 'Texture Artist', 'Sound Designer', 'Music Composer', 'Audio Engineer',
    'Producer', 'Associate Producer', 'Executive Producer', 'QA Tester', 'QA Lead', 'QA Automation Engineer', 'Community Manager',
    'DevOps Engineer', 'Data Analyst', 'Live Ops Manager', 'Monetization Designer', 'Localization Specialist', 'Art Director',
    'Creative Director', 'Technical Director', 'Game Director', 'Studio Head', 'Project Manager'],
}

const DEFAULT_STUDIO_RULES: Partial<Record<TaxonomyStudioType, string[]>> = {
  'AAA': ['riot', 'epic', 'blizzard', 'electronic arts', 'ea', 'activision', 'ubisoft', 'rockstar', 'bungie', 'naughty dog',
    'insomniac', 'respawn', 'guerrilla', 'treyarch', 'sledgehammer', 'infinity ward', '2k', 'square enix', 'obsidian', 'gearbox',
    'playground games', 'sucker punch', 'arkane', 'machinegames', 'machine games', 'cd projekt', 'wargaming', 'mojang', 'firaxis',
    'avalanche', 'amplitude', 'cloud imperium', 'cloud chamber', 'netflix games', 'lightspeed', 'striking distance', 'bandai namco',
    'capcom', 'sega', 'konami', 'take-two', 'take two', 'bethesda', 'larian', 'double fine', 'second dinner', 'archetype entertainment'],
  'Mobile': ['supercell', 'zynga', 'king', 'jam city', 'wildlife', 'playq', 'voodoo', 'niantic', 'pokemon', 'demiurge'],
  'VR/AR': ['meta', 'oculus'],
  'Platform': ['valve', 'unity', 'unreal', 'nvidia', 'roblox', 'discord'],
  'Esports': ['esl', 'faceit', 'hitmarker'],
}

/** Lower case, white space to `-`, then only the characters the id form allows. */
function slug(text: string, disallowed: RegExp): string {
  return text.toLowerCase().replace(/\s+/g, '-').replace(disallowed, '')
}

export function defaultKeywordId(category: string, index: number, label: string): string {
  return slug(`${category}:${index}:${label}`, /[^a-z0-9#+:/-]/g)
}

export function defaultStudioRuleId(studioType: string, index: number, keyword: string): string {
  // Colons separate the parts even though the character set of the parts drops them.
  return `${slug(studioType, /[^a-z0-9/-]/g)}:${index}:${slug(keyword, /[^a-z0-9/-]/g)}`
}

export function defaultJobTaxonomy(): JobTaxonomy {
  const keywords: TaxonomyKeyword[] = []
  for (const category of KEYWORD_CATEGORIES) {
    DEFAULT_KEYWORDS[category].forEach((label, index) => keywords.push({
      id: defaultKeywordId(category, index, label), category, label, synonyms: [], sortOrder: index, enabled: true,
    }))
  }
  const studioRules: StudioRule[] = []
  for (const studioType of TAXONOMY_STUDIO_TYPES) {
    (DEFAULT_STUDIO_RULES[studioType] ?? []).forEach((keyword, index) => studioRules.push({
      id: defaultStudioRuleId(studioType, index, keyword), studioType, keyword, sortOrder: index, enabled: true,
    }))
  }
  return { keywords, studioRules }
}

function normalizeKeyword(item: Record<string, unknown>, index: number): TaxonomyKeyword {
  return {
    id: asString(item.id) ?? `keyword-${index}`,
    category: pickAllowed(item.category, KEYWORD_CATEGORIES) ?? 'technology',
    label: typeof item.label === 'string' ? item.label : '',
    synonyms: asStringArray(item.synonyms),
    sortOrder: asFiniteNumber(item.sortOrder) ?? index,
    enabled: typeof item.enabled === 'boolean' ? item.enabled : true,
  }
}

function normalizeStudioRule(item: Record<string, unknown>, index: number): StudioRule {
  return {
    id: asString(item.id) ?? `studio-rule-${index}`,
    studioType: pickAllowed(item.studioType, TAXONOMY_STUDIO_TYPES) ?? 'Indie',
    keyword: typeof item.keyword === 'string' ? item.keyword : '',
    sortOrder: asFiniteNumber(item.sortOrder) ?? index,
    enabled: typeof item.enabled === 'boolean' ? item.enabled : true,
  }
}

/** Each list is read record by record (non-records dropped); a missing list takes the default taxonomy's. */
export function normalizeJobTaxonomy(value: unknown): JobTaxonomy | undefined {
  if (!isRecord(value)) return undefined
  const defaults = defaultJobTaxonomy()
  return {
    keywords: Array.isArray(value.keywords)
      ? value.keywords.flatMap((item, index) => (isRecord(item) ? [normalizeKeyword(item, index)] : []))
      : defaults.keywords,
    studioRules: Array.isArray(value.studioRules)
      ? value.studioRules.flatMap((item, index) => (isRecord(item) ? [normalizeStudioRule(item, index)] : []))
      : defaults.studioRules,
  }
}
