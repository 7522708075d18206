// The toast service over the shared toast slot (`STATE_SLOTS.uiToasts`); one service for the life of the application.
import { STATE_SLOTS } from '~/utils/stateSlots'
import { createToastService, type Toast } from '~/utils/ui/toastService'

export default defineNuxtPlugin({
  name: 'toast',
  setup() {
    const toast = createToastService(useState<Toast[]>(STATE_SLOTS.uiToasts, () => []))
    return { provide: { toast } }
  },
})
