// Loads the catalogues only a page reads (see `PAGE_NAMESPACES`) before the page renders.
import { useNuxtApp } from '#imports'
import type { PageNamespace } from '~/locales'

export function usePageMessages(namespaces: readonly PageNamespace[]): Promise<void> {
  const load = useNuxtApp().$loadPageMessages as ((namespaces: readonly PageNamespace[]) => Promise<void>) | undefined
  return load ? load(namespaces) : Promise.resolve()
}
