// Loading the setup page: the authentication status, then (when a key can be used) the stored profile and AI settings
// for the form, so a revisit edits what is stored, and the dashboard statistics that decide where setup leads.
import { keyMissing, type AuthStatus } from '../../transport/auth'

export interface SetupBootstrap {
  status: AuthStatus
  /** The stored local endpoint and model, to prefill the form. */
  localModelEndpoint?: string
  localModelName?: string
  /** The stored profile's name and role, to prefill the form. */
  name?: string
  currentRole?: string
  /** The dashboard statistics body, or none when they could not be read. */
  stats: unknown
}

export interface SetupBootstrapDeps {
  checkAuthStatus: () => Promise<AuthStatus>
  getStoredKey: () => string | null
  /** Fails with the store's message. */
  fetchSettings: () => Promise<{ localModelEndpoint?: string, localModelName?: string } | null>
  fetchDashboardStats: () => Promise<{ data: unknown, error: unknown }>
  /** The stored profile; a failure only leaves the fields empty. */
  fetchProfile: () => Promise<{ name?: string, currentRole?: string } | null>
}

const nonBlank = (value: unknown): value is string => typeof value === 'string' && value.trim() !== ''

export async function loadSetupBootstrap(deps: SetupBootstrapDeps): Promise<SetupBootstrap> {
  const status = await deps.checkAuthStatus()
  if (keyMissing(status, deps.getStoredKey())) return { status, stats: null }
  const settings = await deps.fetchSettings()
  const result: SetupBootstrap = { status, stats: null }
  if (settings?.localModelEndpoint) result.localModelEndpoint = settings.localModelEndpoint
  if (settings?.localModelName) result.localModelName = settings.localModelName
  const profile = await deps.fetchProfile().catch(() => null)
  if (nonBlank(profile?.name)) result.name = profile.name
  if (nonBlank(profile?.currentRole)) result.currentRole = profile.currentRole
  // Without statistics the finished setup simply leads to the résumé page.
  try {
    const { data, error } = await deps.fetchDashboardStats()
    if (!error && data !== null && data !== undefined) result.stats = data
  }
  catch {
    result.stats = null
  }
  return result
}
