// The few Nuxt runtime functions the app's modules import, as a plain in-memory stand-in for unit tests.
// Tests set what `useNuxtApp()` provides with `provideForTest`, and reset everything with `resetNuxtStandIn`.
import { ref, type Ref } from 'vue'

const states = new Map<string, Ref<unknown>>()
const provided: Record<string, unknown> = {}
const cookies = new Map<string, Ref<unknown>>()
let runtimeConfig: Record<string, any> = { public: {} }

export function useState<T>(key: string, init?: () => T): Ref<T> {
  if (!states.has(key)) states.set(key, ref(init ? init() : undefined))
  return states.get(key) as Ref<T>
}

export function useNuxtApp(): Record<string, any> {
  return provided
}

export function useRuntimeConfig(): Record<string, any> {
  return runtimeConfig
}

export function useCookie<T = string | null>(name: string, options: { default?: () => T } = {}): Ref<T> {
  if (!cookies.has(name)) cookies.set(name, ref(options.default ? options.default() : null))
  return cookies.get(name) as Ref<T>
}

export const useRouter = () => provided.$router
export const useRoute = () => provided.$route
export const navigateTo = (to: unknown) => (provided.$router as { push?: (to: unknown) => unknown } | undefined)?.push?.(to)
export const defineNuxtPlugin = <T>(plugin: T) => plugin

export function provideForTest(values: Record<string, unknown>): void {
  for (const [name, value] of Object.entries(values)) provided[name.startsWith('$') ? name : `$${name}`] = value
}

export function setRuntimeConfigForTest(config: Record<string, any>): void {
  runtimeConfig = config
}

export function resetNuxtStandIn(): void {
  states.clear()
  cookies.clear()
  for (const key of Object.keys(provided)) delete provided[key]
  runtimeConfig = { public: {} }
}
