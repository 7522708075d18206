// The toast service provided at boot.
import { useNuxtApp } from '#imports'
import type { ToastService } from '~/utils/ui/toastService'

export function useToast(): ToastService {
  return useNuxtApp().$toast as ToastService
}
