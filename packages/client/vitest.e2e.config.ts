import { defineConfig } from 'vitest/config'

// End-to-end suites drive the generated client in headless chromium against the real stack: one fork, long waits.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/e2e/**/*.test.ts'],
    pool: 'forks',
    maxWorkers: 1,
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 180_000,
    passWithNoTests: true,
  },
})
