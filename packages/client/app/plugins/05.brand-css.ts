export default defineNuxtPlugin({
  name: 'brand-css',
  setup() {},
})
