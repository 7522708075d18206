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
  if [ -n "${host_pid:-}" ]; then
    # A signalled host does not stop its stack (only closing the window does), so stop the stack it started.
    children=$(pgrep -P "$host_pid" -x tully-stack || true)
    kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
    [ -n "$children" ] && kill -KILL $children 2>/dev/null
  fi
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1440x960x24 -nolisten tcp 2>/dev/null &
xvfb_pid=$!
for ((i = 0; i < 100; i++)); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

export XDG_DATA_HOME=${XDG_DATA_HOME:-$work/data} XDG_CACHE_HOME=${XDG_CACHE_HOME:-$work/cache}
"$host" > "$work/host.out" 2>&1 &
host_pid=$!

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
