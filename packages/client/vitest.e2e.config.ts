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
    // A browser on a loaded 2-core machine now and then misses a wait that holds everywhere else; one more try keeps
    // such a stall from failing the whole run, and the reporter still names every test that needed it.
    retry: 1,
    passWithNoTests: true,
  },
})
