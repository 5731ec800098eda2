#!/usr/bin/env bash
# Runs a command against a private, unlocked Secret Service: its own session
# bus and a fresh gnome-keyring-daemon whose HOME and XDG folders are
# throw-away, so a user's own keyring is never touched. Exits with the
# command's status; the whole run is bounded by VELQUOR_KEYRING_TIMEOUT seconds.
#   scripts/with-keyring.sh <command> [args...]
set -euo pipefail

if [ -z "${VELQUOR_KEYRING_SESSION:-}" ]; then
  root=$(mktemp -d "${TMPDIR:-/tmp}/velquor-keyring.XXXXXX")
  trap 'rm -rf "$root"' EXIT
  mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache" "$root/runtime"
  chmod 700 "$root/runtime"
  export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" \
    XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime"
  unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  export VELQUOR_KEYRING_SESSION="$root"
  status=0
  timeout --kill-after=10 "${VELQUOR_KEYRING_TIMEOUT:-240}" \
    dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

# Inside the private session bus.
printf 'velquor-test' | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$VELQUOR_KEYRING_SESSION/daemon.log" 2>&1 &
daemon=$!
stop_daemon() { kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; }
trap stop_daemon EXIT

# Wait (at most 30 s) until the daemon owns the Secret Service name.
deadline=$((SECONDS + 30))
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  if ! kill -0 "$daemon" 2>/dev/null || ((SECONDS >= deadline)); then
    echo "with-keyring: gnome-keyring-daemon did not start" >&2
    cat "$VELQUOR_KEYRING_SESSION/daemon.log" >&2 || true
    exit 1
  fi
  sleep 0.05
done

status=0
"$@" || status=$?
exit "$status"
