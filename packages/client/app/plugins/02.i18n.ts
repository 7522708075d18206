export default defineNuxtPlugin({
  name: 'i18n',
  setup() {},
})
