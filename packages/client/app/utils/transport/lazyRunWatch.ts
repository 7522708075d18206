// The automation channel validates every frame with the run-event schema, whose library is large: it loads with the
// first subscription, so pages that only trigger runs or read them do without it.
import type { RunWatchOptions } from './automationChannel'

type WatchRun = (options: RunWatchOptions) => () => void

/** `watchRun` bound to a URL, loaded on first use; stopping before the channel has loaded opens no socket. */
export function lazyRunWatch(url: string, load: () => Promise<{ watchRun: WatchRun }> = () => import('./automationChannel')) {
  return (options: Omit<RunWatchOptions, 'url'>): (() => void) => {
    let stopped = false
    let stop: (() => void) | undefined
    load().then(
      ({ watchRun }) => {
        if (!stopped) stop = watchRun({ ...options, url })
      },
      () => {
        if (!stopped) options.onStatus?.('error')
      },
    )
    return () => {
      stopped = true
      stop?.()
    }
  }
}
