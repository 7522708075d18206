export default defineNuxtPlugin({
  name: 'query',
  setup() {},
})
