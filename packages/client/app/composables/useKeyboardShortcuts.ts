// Binds the workspace shortcuts to the window while the default layout is shown.
import { onBeforeUnmount, onMounted } from 'vue'
import { createShortcutMatcher, isEditableTarget } from '~/utils/shell/shortcuts'

export function useKeyboardShortcuts(handlers: {
  openSearch: () => void
  navigate: (to: string) => void
}) {
  const matcher = createShortcutMatcher()

  function onKeydown(event: KeyboardEvent) {
    if (event.defaultPrevented || event.isComposing) return
    const action = matcher.handle({
      key: event.key,
      ctrlKey: event.ctrlKey,
      metaKey: event.metaKey,
      altKey: event.altKey,
      shiftKey: event.shiftKey,
      inEditable: isEditableTarget(event.target),
    })
    if (action.type === 'open-search') {
      event.preventDefault()
      handlers.openSearch()
    }
    else if (action.type === 'navigate') {
      event.preventDefault()
      handlers.navigate(action.to)
    }
  }

  onMounted(() => window.addEventListener('keydown', onKeydown))
  onBeforeUnmount(() => window.removeEventListener('keydown', onKeydown))
}
