// The toast service over the shared `ui-toasts` slot; one service for the life of the application.
import { createToastService, type Toast } from '~/utils/ui/toastService'

export default defineNuxtPlugin({
  name: 'toast',
  setup() {
    const toast = createToastService(useState<Toast[]>('ui-toasts', () => []))
    return { provide: { toast } }
  },
})
