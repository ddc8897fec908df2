#!/bin/sh
# Runs a test inside a private D-Bus session over a throwaway home and XDG
# folders; the test writes its calendars there and starts (and stops) the
# calendar service's daemons itself, so the user's own calendars are never
# touched.
set -eu
# The calendar service's libraries keep no frame pointers: in a sanitizer
# build, allocations are unwound fully so a leak names the library it is in.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"
fi
exec dbus-run-session -- sh -c '
  home=$(mktemp -d) runtime=$(mktemp -d)
  trap "rm -rf \"\$home\" \"\$runtime\"" EXIT
  chmod 700 "$runtime"
  export HOME="$home" XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" LANG=C.UTF-8 LANGUAGE=
  VRELL_PRIVATE_CALENDAR_SESSION=1 "$@"
' sh "$@"
