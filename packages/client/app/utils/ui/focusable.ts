// Which elements inside a container take the keyboard focus; layout-free so it also holds in tests.
const FOCUSABLE = [
  'a[href]', 'button', 'input', 'select', 'textarea', '[tabindex]', '[contenteditable="true"]', '[contenteditable=""]',
].join(',')

function isHidden(element: HTMLElement): boolean {
  for (let node: HTMLElement | null = element; node; node = node.parentElement) {
    if (node.hidden) return true
    const style = node.ownerDocument.defaultView?.getComputedStyle(node)
    if (style && (style.display === 'none' || style.visibility === 'hidden')) return true
  }
  return false
}

export function focusableWithin(container: HTMLElement | null | undefined): HTMLElement[] {
  if (!container) return []
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((element) => {
    if ((element as HTMLButtonElement).disabled) return false
    if (element.getAttribute('tabindex') === '-1') return false
    if (element.getAttribute('aria-hidden') === 'true') return false
    return !isHidden(element)
  })
}

/** Index of the next item for Up/Down/Home/End with wrap-around; undefined for other keys. */
export function menuIndexForKey(key: string, current: number, count: number): number | undefined {
  if (count <= 0) return undefined
  switch (key) {
    case 'ArrowDown': return current < 0 ? 0 : (current + 1) % count
    case 'ArrowUp': return current < 0 ? count - 1 : (current - 1 + count) % count
    case 'Home': return 0
    case 'End': return count - 1
    default: return undefined
  }
}

/**
 * Keeps Tab and Shift+Tab inside a container (a modal drawer or dialog): from the last element Tab wraps to the
 * first and back, and a focus that has left the container is brought back in. Returns whether the key was taken.
 */
export function trapTabKey(event: KeyboardEvent, container: HTMLElement | null | undefined): boolean {
  if (event.key !== 'Tab' || !container) return false
  const focusables = focusableWithin(container)
  if (focusables.length === 0) {
    event.preventDefault()
    container.focus()
    return true
  }
  const first = focusables[0]!
  const last = focusables[focusables.length - 1]!
  const active = container.ownerDocument.activeElement as HTMLElement | null
  const inside = active ? focusables.includes(active) : false
  if (event.shiftKey && (active === first || !inside)) {
    event.preventDefault()
    last.focus()
    return true
  }
  if (!event.shiftKey && (active === last || !inside)) {
    event.preventDefault()
    first.focus()
    return true
  }
  return false
}
