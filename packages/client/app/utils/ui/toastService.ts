// The toast service: a list of live notifications in a shared slot, each with at most one removal timer.
import type { Ref } from 'vue'

export type ToastType = 'success' | 'error' | 'info' | 'warning'

export interface Toast {
  id: string
  type: ToastType
  title: string
  message: string
  durationMs: number
}

export interface ToastOptions {
  title?: string
  durationMs?: number
}

const DEFAULT_TITLES: Readonly<Record<ToastType, string>> = {
  success: 'Success',
  error: 'Error',
  info: 'Info',
  warning: 'Warning',
}

export const ERROR_TOAST_MS = 8000
export const DEFAULT_TOAST_MS = 5000

export function toastDuration(type: ToastType, requested: unknown): number {
  if (typeof requested === 'number' && Number.isFinite(requested) && requested >= 0) return requested
  return type === 'error' ? ERROR_TOAST_MS : DEFAULT_TOAST_MS
}

export function createToastService(toasts: Ref<Toast[]>) {
  // The running number lives as long as the service, which the app creates once.
  let counter = 0
  const timers = new Map<string, ReturnType<typeof setTimeout>>()

  function removeToast(id: string): void {
    const timer = timers.get(id)
    if (timer !== undefined) clearTimeout(timer)
    timers.delete(id)
    toasts.value = toasts.value.filter(toast => toast.id !== id)
  }

  function clearToasts(): void {
    for (const timer of timers.values()) clearTimeout(timer)
    timers.clear()
    toasts.value = []
  }

  function pushToast(message: unknown, type: ToastType = 'info', options: ToastOptions = {}): string {
    const text = typeof message === 'string' ? message.trim() : ''
    if (text === '') return ''
    counter += 1
    const id = `toast-${counter}`
    const title = typeof options.title === 'string' && options.title.trim() !== '' ? options.title : DEFAULT_TITLES[type]
    const durationMs = toastDuration(type, options.durationMs)
    // The same notice again (a retried action failing the same way) replaces the live one instead of piling up.
    for (const same of toasts.value.filter(toast => toast.type === type && toast.title === title && toast.message === text)) {
      removeToast(same.id)
    }
    toasts.value = [...toasts.value, { id, type, title, message: text, durationMs }]
    if (durationMs > 0) timers.set(id, setTimeout(() => removeToast(id), durationMs))
    return id
  }

  return {
    pushToast,
    removeToast,
    clearToasts,
    success: (message: unknown, options?: ToastOptions) => pushToast(message, 'success', options),
    error: (message: unknown, options?: ToastOptions) => pushToast(message, 'error', options),
    info: (message: unknown, options?: ToastOptions) => pushToast(message, 'info', options),
    warning: (message: unknown, options?: ToastOptions) => pushToast(message, 'warning', options),
  }
}

export type ToastService = ReturnType<typeof createToastService>
