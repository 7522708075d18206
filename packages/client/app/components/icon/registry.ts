// Icons that components receive by name.
import type { Component } from 'vue'
import IconBolt from './IconBolt.vue'
import IconCheckCircle from './IconCheckCircle.vue'
import IconDocumentText from './IconDocumentText.vue'
import IconGlobe from './IconGlobe.vue'
import IconInfoCircle from './IconInfoCircle.vue'
import IconPencil from './IconPencil.vue'
import IconRefresh from './IconRefresh.vue'
import IconSearch from './IconSearch.vue'
import IconSend from './IconSend.vue'
import IconSparkles from './IconSparkles.vue'

export const ICON_REGISTRY: Readonly<Record<string, Component>> = {
  IconBolt,
  IconCheckCircle,
  IconDocumentText,
  IconGlobe,
  IconInfoCircle,
  IconPencil,
  IconRefresh,
  IconSearch,
  IconSend,
  IconSparkles,
}

export type IconName = keyof typeof ICON_REGISTRY

export const iconByName = (name: unknown): Component | undefined =>
  typeof name === 'string' ? ICON_REGISTRY[name] : undefined
