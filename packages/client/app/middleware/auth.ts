// Sends a user without a stored key to /setup while the stack demands one.
import { authRedirect, guardSkipsStatusCheck } from '~/utils/shell/authGuard'
import { useAccessKey, useAuth } from '~/composables/useApi'

export default defineNuxtRouteMiddleware(async (to) => {
  if (guardSkipsStatusCheck(to.path)) return
  const status = await useAuth().checkAuthStatus()
  const target = authRedirect(to.path, status, useAccessKey().getStoredApiKey())
  if (target) return navigateTo(target)
})
