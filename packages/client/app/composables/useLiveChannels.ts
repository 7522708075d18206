// The three live channels, bound to the configured WebSocket base.
import { useRuntimeConfig } from '#imports'
import { watchRun, type RunWatchOptions } from '~/utils/transport/automationChannel'
import { streamChatOverSocket, type ChatStreamOptions } from '~/utils/transport/chatChannel'
import { createInterviewChannel, type InterviewChannelOptions } from '~/utils/transport/interviewChannel'
import { websocketUrl, WS_CHANNEL_PATHS, type WsChannel } from '~/utils/transport/websocketUrl'

export function useLiveChannels() {
  const config = useRuntimeConfig().public
  const urlFor = (channel: WsChannel) => websocketUrl(WS_CHANNEL_PATHS[channel], config, window.location.href)
  return {
    urlFor,
    streamChat: (options: Omit<ChatStreamOptions, 'url'>) => streamChatOverSocket({ ...options, url: urlFor('chat') }),
    watchRun: (options: Omit<RunWatchOptions, 'url'>) => watchRun({ ...options, url: urlFor('automation') }),
    createInterviewChannel: (options: Omit<InterviewChannelOptions, 'url'> = {}) => createInterviewChannel({ ...options, url: urlFor('interview') }),
  }
}
