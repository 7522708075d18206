export default defineNuxtPlugin({
  name: 'eden',
  setup() {},
})
