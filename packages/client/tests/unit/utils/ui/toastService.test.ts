import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import type { Toast } from '~/utils/ui/toastService'
import { createToastService } from '~/utils/ui/toastService'

describe('toast service', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  const setup = () => {
    const list = ref<Toast[]>([])
    return { list, toast: createToastService(list) }
  }

  it.each([
    ['error', undefined, 8000],
    ['info', undefined, 5000],
    ['success', undefined, 5000],
    ['warning', undefined, 5000],
    ['info', 1200, 1200],
    ['error', -1, 8000],
    ['info', Number.NaN, 5000],
    ['info', Number.POSITIVE_INFINITY, 5000],
  ] as const)('a %s toast with duration %s disappears after %i ms', (type, durationMs, expected) => {
    const { list, toast } = setup()
    toast.pushToast('Saved', type, { durationMs })
    expect(list.value[0]!.durationMs).toBe(expected)
    vi.advanceTimersByTime(expected - 1)
    expect(list.value).toHaveLength(1)
    vi.advanceTimersByTime(1)
    expect(list.value).toHaveLength(0)
  })

  it('keeps a toast with duration 0 until it is dismissed', () => {
    const { list, toast } = setup()
    const id = toast.success('Kept', { durationMs: 0 })
    vi.advanceTimersByTime(60_000)
    expect(list.value.map(entry => entry.id)).toEqual([id])
    toast.removeToast(id)
    expect(list.value).toEqual([])
  })

  it('shows nothing for a blank message and trims the rest', () => {
    const { list, toast } = setup()
    expect(toast.error('   ')).toBe('')
    expect(toast.error(undefined)).toBe('')
    toast.info('  Hello  ')
    expect(list.value).toEqual([{ id: 'toast-1', type: 'info', title: 'Info', message: 'Hello', durationMs: 5000 }])
  })

  it('numbers toasts from 1 and uses the default or the given title', () => {
    const { list, toast } = setup()
    toast.success('a')
    toast.error('b', { title: 'Upload' })
    toast.warning('c', { title: '  ' })
    expect(list.value.map(entry => [entry.id, entry.title])).toEqual([
      ['toast-1', 'Success'], ['toast-2', 'Upload'], ['toast-3', 'Warning'],
    ])
  })

  it('cancels the timer of a toast removed early, so a later toast is not cut short', () => {
    const { list, toast } = setup()
    const first = toast.info('first')
    vi.advanceTimersByTime(1000)
    toast.removeToast(first)
    const second = toast.info('second')
    vi.advanceTimersByTime(4500)
    expect(list.value.map(entry => entry.id)).toEqual([second])
    expect(vi.getTimerCount()).toBe(1)
  })

  it('clears all toasts and their timers', () => {
    const { list, toast } = setup()
    toast.info('a')
    toast.error('b')
    toast.clearToasts()
    expect(list.value).toEqual([])
    expect(vi.getTimerCount()).toBe(0)
  })

  it('shows a repeated failure once, with a fresh timer, and keeps different notices apart', () => {
    const { list, toast } = setup()
    toast.error('Invalid setup token')
    vi.advanceTimersByTime(7000)
    toast.error('Invalid setup token')
    toast.error('Invalid setup token')
    toast.info('Invalid setup token')
    toast.error('Invalid setup token', { title: 'Setup' })
    expect(list.value.map(entry => [entry.id, entry.type, entry.title])).toEqual([
      ['toast-3', 'error', 'Error'], ['toast-4', 'info', 'Info'], ['toast-5', 'error', 'Setup'],
    ])
    vi.advanceTimersByTime(7999)
    expect(list.value.map(entry => entry.id)).toEqual(['toast-3', 'toast-5'])
    expect(vi.getTimerCount()).toBe(2)
  })
})
