#!/usr/bin/env bash
# Launches the built host under a private Xvfb and captures the screen once the client has painted.
#   packages/desktop/scripts/screenshot.sh <out.png>
# Uses the build folder's runtime manifest (packaged mode): it starts the stack unless one already listens on
# 127.0.0.1:3000. Data goes to a temporary folder unless XDG_DATA_HOME is set.
set -euo pipefail
out=${1:?usage: screenshot.sh <out.png>}
root=$(cd "$(dirname "$0")/../../.." && pwd)
host=${TULLY_HOST:-${TULLY_BUILD_DIR:-$root/build}/packages/desktop/tullyforge}
[ -x "$host" ] || { echo "no host at $host: build it first" >&2; exit 1; }

work=$(mktemp -d)
cleanup() {
  [ "$BASHPID" = "$$" ] || return 0  # not in command substitutions, which may run the EXIT trap too
  set +e  # a killed child's exit status must not end the clean-up half-way
  if [ -n "${host_pid:-}" ]; then
    # A signalled host does not stop its stack (only closing the window does), so stop the stack it started.
    children=$(pgrep -P "$host_pid" -x tully-stack)
    kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
    [ -n "$children" ] && kill -KILL $children 2>/dev/null
  fi
  for pid in "${X_SESSION_PIDS[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

source "$root/scripts/lib/x-session.sh"
start_x_session "$work" 1440x960x24

export XDG_DATA_HOME=${XDG_DATA_HOME:-$work/data} XDG_CACHE_HOME=${XDG_CACHE_HOME:-$work/cache}
"$host" > "$work/host.out" 2>&1 &
host_pid=$!
# Killed outright (SIGKILL), this script runs no clean-up: a watcher in its own session then stops what it started.
setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done
  pkill -KILL -P "$2" -x tully-stack; shift; kill "$@" 2>/dev/null' watcher $$ "$host_pid" "${X_SESSION_PIDS[@]}" \
  > /dev/null 2>&1 < /dev/null &

# Ready once the host announces the stack, painted once the screen holds more than a blank page's colours.
for ((i = 0; i < 1200; i++)); do grep -q 'TullyForge desktop host:' "$work/host.out" && break; sleep 0.1; done
for ((i = 0; i < 300; i++)); do
  import -window root "$work/shot.png" 2>/dev/null || true
  colours=$(convert "$work/shot.png" -format %k info: 2>/dev/null || echo 0)
  [ "$colours" -gt 16 ] && break
  sleep 0.2
done
sleep "${TULLY_SCREENSHOT_SETTLE:-2}"  # let fonts and late chunks settle
mkdir -p "$(dirname "$out")"
import -window root "$out"
echo "saved $out"
