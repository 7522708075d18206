// A ref that follows another `delay` ms after its last change: a search filters once per pause in typing, not per key.
import { getCurrentScope, onScopeDispose, ref, watch, type Ref, type WatchSource } from 'vue'

export function useDebouncedValue<T>(source: WatchSource<T>, initial: T, delay: number): Readonly<Ref<T>> {
  const settled = ref(initial) as Ref<T>
  let timer: ReturnType<typeof setTimeout> | undefined
  const cancel = () => {
    if (timer !== undefined) clearTimeout(timer)
    timer = undefined
  }
  watch(source, (value) => {
    cancel()
    timer = setTimeout(() => {
      timer = undefined
      settled.value = value
    }, delay)
  })
  // No timer fires after the page that owns it is gone.
  if (getCurrentScope()) onScopeDispose(cancel)
  return settled
}
