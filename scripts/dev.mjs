// Workspace mode: builds and starts the stack on HOST:PORT and the client's development server on CLIENT_PORT.
// The desktop host starts this through `npm run dev` and stops it with SIGKILL, which npm cannot pass on, so this
// script watches its ancestors and takes its children down as soon as one of them is gone.
import { spawn, spawnSync } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const root = join(dirname(fileURLToPath(import.meta.url)), '..')
const host = process.env.HOST || '127.0.0.1'
const port = process.env.PORT || '3000'
const clientPort = process.env.CLIENT_PORT || '3001'
const buildDir = process.env.TULLY_BUILD_DIR || join(root, 'build')

function ancestors() {
  const pids = []
  let pid = process.ppid
  while (pid > 1 && pids.length < 4) {
    pids.push(pid)
    try {
      // Field 4 of /proc/<pid>/stat is the parent; the command name (field 2) may hold spaces, so split after ')'.
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
      pid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
    } catch {
      break
    }
  }
  return pids
}

const watched = ancestors()
const children = []

function stopAll(code) {
  for (const child of children) {
    try {
      process.kill(-child.pid, 'SIGTERM')
    } catch {}
  }
  setTimeout(() => {
    for (const child of children) {
      try {
        process.kill(-child.pid, 'SIGKILL')
      } catch {}
    }
    process.exit(code)
  }, 1500).unref()
}

function start(name, command, args, env) {
  // Own process group, so stopping takes the whole tree (nuxt starts workers of its own).
  const child = spawn(command, args, { cwd: root, env: { ...process.env, ...env }, stdio: 'inherit', detached: true })
  child.on('exit', (code, signal) => {
    console.error(`${name} exited (${signal ?? code}); stopping the workspace`)
    stopAll(code ?? 1)
  })
  children.push(child)
}

const built = spawnSync(join(root, 'scripts', 'build-native'), ['tully-stack'], { stdio: 'inherit' })
if (built.status !== 0) process.exit(built.status ?? 1)

// The automation runner: the project's Node and the scripts of this checkout (a set variable wins).
const automation = {
  TULLY_SCRIPT_RUNNER_PATH: process.env.TULLY_SCRIPT_RUNNER_PATH || join(root, 'tools', 'bin', 'node'),
  TULLY_SCRAPER_DIR: process.env.TULLY_SCRAPER_DIR || join(root, 'packages', 'stack', 'automation'),
}
start('stack', join(buildDir, 'packages', 'stack', 'tully-stack'), [], { HOST: host, PORT: port, ...automation })
start('client', 'npm', ['run', 'dev', '-w', 'packages/client'], { HOST: host, CLIENT_PORT: clientPort })

for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => stopAll(0))
setInterval(() => {
  for (const pid of watched) {
    try {
      process.kill(pid, 0)
    } catch {
      stopAll(0)
      return
    }
  }
}, 500)
