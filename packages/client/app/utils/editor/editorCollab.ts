// Shares an editor's text with other windows of the app over a broadcast channel.

export interface CollabLink {
  /** Send the text after a local change, unless it equals the last text sent. */
  publish: (text: string) => void
  close: () => void
}

export function joinEditorCollab(
  channelName: string,
  onRemoteText: (text: string) => void,
  createChannel: (name: string) => BroadcastChannel | undefined = name =>
    typeof BroadcastChannel === 'undefined' ? undefined : new BroadcastChannel(name),
): CollabLink {
  const channel = createChannel(channelName)
  let lastSent: string | undefined
  const onMessage = (event: MessageEvent) => {
    if (typeof event.data === 'string') onRemoteText(event.data)
  }
  channel?.addEventListener('message', onMessage)
  return {
    publish(text) {
      if (!channel || text === lastSent) return
      lastSent = text
      channel.postMessage(text)
    },
    close() {
      channel?.removeEventListener('message', onMessage)
      channel?.close()
    },
  }
}
