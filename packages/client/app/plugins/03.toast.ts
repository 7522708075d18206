export default defineNuxtPlugin({
  name: 'toast',
  setup() {},
})
