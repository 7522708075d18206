import { describe, expect, it } from 'vitest'
import { autosaveStatus } from '~/utils/ui/editorStatus'

const t = (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key)

describe('the editor status of an autosave', () => {
  it.each([
    ['idle', false, undefined],
    ['pending', true, { label: 'editor.status.unsaved', tone: 'warning' }],
    ['saving', true, { label: 'editor.status.saving', tone: 'neutral' }],
    ['saved', false, { label: 'editor.status.saved', tone: 'success' }],
    // A details-card change after a save is unsaved although the autosave has nothing to do.
    ['saved', true, { label: 'editor.status.unsaved', tone: 'warning' }],
    ['retrying', true, { label: 'editor.status.retrying {"seconds":4}', tone: 'error', actionLabel: 'editor.status.retryNow' }],
    ['blocked', true, { label: 'editor.status.notSaved', tone: 'error', actionLabel: 'editor.status.retryNow' }],
    ['blocked', false, undefined],
  ] as const)('%s with unsaved changes %s', (state, dirty, expected) => {
    expect(autosaveStatus(state, dirty, 4, t)).toEqual(expected)
  })
})
