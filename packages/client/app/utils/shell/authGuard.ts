// The `auth` guard's decision, apart from the calls it needs.
import { ROUTE_PATHS } from './routePaths'
import { normalizeNavPath } from './navigation'

export interface AuthStatusLike {
  authRequired: boolean
}

export const guardSkipsStatusCheck = (path: string) => normalizeNavPath(path) === ROUTE_PATHS.setup

/** Where the guard sends a navigation: undefined lets it pass. */
export function authRedirect(path: string, status: AuthStatusLike, storedKey: string | null | undefined): string | undefined {
  if (guardSkipsStatusCheck(path)) return undefined
  const hasKey = typeof storedKey === 'string' && storedKey.trim() !== ''
  return status.authRequired && !hasKey ? ROUTE_PATHS.setup : undefined
}
