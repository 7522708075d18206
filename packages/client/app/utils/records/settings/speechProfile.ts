// The saved speech profile (`automationSettings.speech`): which engines turn speech into text and back.
import { asString, isRecord, pickAllowed } from '../../coerce'

export const SPEECH_PROVIDERS = ['browser', 'openai', 'huggingface', 'local', 'custom'] as const
export type SpeechProvider = (typeof SPEECH_PROVIDERS)[number]
export const TTS_FORMATS = ['mp3', 'wav'] as const

export interface SpeechProfile {
  locale: string
  stt: { provider: SpeechProvider, model: string, endpoint: string }
  tts: { provider: SpeechProvider, model: string, endpoint: string, voice: string, format: (typeof TTS_FORMATS)[number] }
}

export const DEFAULT_STT_ENDPOINT = 'http://127.0.0.1:8090/v1'
export const DEFAULT_TTS_ENDPOINT = 'http://127.0.0.1:8880/v1'

const text = (value: unknown, fallback: string) => asString(value)?.trim() ?? fallback

export function normalizeSpeechProfile(value: unknown): SpeechProfile {
  const profile = isRecord(value) ? value : {}
  const stt = isRecord(profile.stt) ? profile.stt : {}
  const tts = isRecord(profile.tts) ? profile.tts : {}
  return {
    locale: text(profile.locale, 'en-US'),
    stt: {
      provider: pickAllowed(stt.provider, SPEECH_PROVIDERS) ?? 'local',
      model: text(stt.model, 'whisper-tiny'),
      endpoint: text(stt.endpoint, DEFAULT_STT_ENDPOINT),
    },
    tts: {
      provider: pickAllowed(tts.provider, SPEECH_PROVIDERS) ?? 'local',
      model: text(tts.model, 'kokoro'),
      endpoint: text(tts.endpoint, DEFAULT_TTS_ENDPOINT),
      voice: text(tts.voice, 'af_heart'),
      format: pickAllowed(tts.format, TTS_FORMATS) ?? 'wav',
    },
  }
}
