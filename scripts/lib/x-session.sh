# A private X server (Xvfb) with its own session bus, for scripts that show real windows without a desktop.
#   source scripts/lib/x-session.sh; start_x_session <work dir> <WxHxD>
# Exports DISPLAY and DBUS_SESSION_BUS_ADDRESS and appends the two server pids to X_SESSION_PIDS; the caller stops
# them. Without a bus of its own, GLib starts one for the display (and accessibility another) that outlive Xvfb.
X_SESSION_PIDS=()

start_x_session() {
  local work=$1 screen=$2
  dbus-daemon --session --nofork --print-address=1 > "$work/bus-address" 2>/dev/null &
  X_SESSION_PIDS+=($!)
  Xvfb -displayfd 1 -screen 0 "$screen" -nolisten tcp > "$work/display" 2>/dev/null &
  X_SESSION_PIDS+=($!)
  for ((i = 0; i < 100; i++)); do [ -s "$work/display" ] && [ -s "$work/bus-address" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
  export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus-address") NO_AT_BRIDGE=1
}
