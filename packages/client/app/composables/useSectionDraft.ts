// A section editor's local copy of its part of the form: edits go to the copy, and every change emits the whole part.
// A new value from the parent replaces the copy unless it is what the copy already holds (its own echo).
import { ref, watch, type Ref } from 'vue'

const clone = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T

export function useSectionDraft<T>(source: () => T, emit: (value: T) => void): Ref<T> {
  const draft = ref(clone(source())) as Ref<T>
  watch(source, (value) => {
    if (JSON.stringify(value) !== JSON.stringify(draft.value)) draft.value = clone(value)
  }, { deep: true })
  watch(draft, value => emit(clone(value)), { deep: true })
  return draft
}
