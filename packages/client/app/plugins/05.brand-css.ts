// Runs last: writes the brand's CSS variables for the current theme on the root element and keeps them current.
import { watchEffect } from 'vue'
import { useBrand } from '~/composables/useBrand'

export default defineNuxtPlugin({
  name: 'brand-css',
  // Last even if more plug-ins are added later: the brand depends on state the others set up.
  enforce: 'post',
  setup() {
    if (typeof document === 'undefined') return
    const { brandCssVars } = useBrand()
    const root = document.documentElement
    watchEffect(() => {
      for (const [name, value] of Object.entries(brandCssVars.value)) root.style.setProperty(name, value)
    })
  },
})
