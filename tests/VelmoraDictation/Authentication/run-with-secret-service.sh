#!/bin/sh
# Runs a test inside a private D-Bus session with an unlocked gnome-keyring
# in a throwaway home, so the real Secret Service is exercised without
# touching the user's own keyring.
set -eu
exec dbus-run-session -- sh -c '
  home=$(mktemp -d) runtime=$(mktemp -d)
  trap "rm -rf \"\$home\" \"\$runtime\"" EXIT
  chmod 700 "$runtime"
  export HOME="$home" XDG_RUNTIME_DIR="$runtime" XDG_DATA_HOME="$home/.local/share"
  printf throwaway | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  sleep 1
  VRELL_SECRET_SERVICE_RUNNING=1 "$@"
' sh "$@"
