// A part of a page that its first paint does without (below the fold, shown after an action): its code is a chunk of
// its own, fetched when the part first renders, and the page shows without waiting for it (not suspensible).
import { defineAsyncComponent, type Component } from 'vue'

export function lazyPanel<T extends Component>(loader: () => Promise<T | { default: T }>): T {
  return defineAsyncComponent({ loader, suspensible: false })
}
