// Loading the setup page: the authentication status, then (when a key can be used) the stored AI settings for the
// form and the dashboard statistics that decide where a finished setup leads.
import { keyMissing, type AuthStatus } from '../../transport/auth'

export interface SetupBootstrap {
  status: AuthStatus
  /** The stored local endpoint and model, to prefill the form. */
  localModelEndpoint?: string
  localModelName?: string
  /** The dashboard statistics body, or none when they could not be read. */
  stats: unknown
}

export interface SetupBootstrapDeps {
  checkAuthStatus: () => Promise<AuthStatus>
  getStoredKey: () => string | null
  /** Fails with the store's message. */
  fetchSettings: () => Promise<{ localModelEndpoint?: string, localModelName?: string } | null>
  fetchDashboardStats: () => Promise<{ data: unknown, error: unknown }>
}

export async function loadSetupBootstrap(deps: SetupBootstrapDeps): Promise<SetupBootstrap> {
  const status = await deps.checkAuthStatus()
  if (keyMissing(status, deps.getStoredKey())) return { status, stats: null }
  const settings = await deps.fetchSettings()
  const result: SetupBootstrap = { status, stats: null }
  if (settings?.localModelEndpoint) result.localModelEndpoint = settings.localModelEndpoint
  if (settings?.localModelName) result.localModelName = settings.localModelName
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
