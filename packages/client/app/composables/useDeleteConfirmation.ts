// The state behind a "Delete …?" confirmation: which record is pending and whether the dialog is open.
import { ref } from 'vue'

export function useDeleteConfirmation() {
  const showDeleteDialog = ref(false)
  const pendingDeleteId = ref<string | null>(null)

  const requestDelete = (id: string) => {
    pendingDeleteId.value = id
    showDeleteDialog.value = true
  }
  const clearDeleteState = () => {
    pendingDeleteId.value = null
  }
  const closeDeleteDialog = () => {
    pendingDeleteId.value = null
    showDeleteDialog.value = false
  }

  return { showDeleteDialog, pendingDeleteId, requestDelete, clearDeleteState, closeDeleteDialog }
}
