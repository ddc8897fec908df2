#!/usr/bin/env bash
# scripts/run without a display: it says that nothing will be visible and how
# to stop, and Ctrl+C (SIGINT to the whole process group, as a terminal sends
# it) ends it with status 0, leaving no display, socket or temporary folder.
# Runs the script from a copy of the tree whose build step does nothing and
# whose application is a stand-in that holds a socket and quits on SIGINT.
set -euo pipefail
set -m # each background job in a process group of its own, as in a terminal
source_root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/scripts" "$work/root/tests/support" "$work/build/VelmoraDictation" "$work/tmp" "$work/state"
cp "$source_root/scripts/run" "$source_root/scripts/build-directory" "$work/root/scripts/"
cp "$source_root/tests/support/run-on-private-xvfb" "$work/root/tests/support/"
printf '#!/bin/sh\nexit 0\n' > "$work/root/scripts/build"
cat > "$work/build/VelmoraDictation/velmora-vrell" <<'APPLICATION'
#!/bin/sh
socket=$VELMORA_DICTATION_STATE_DIR/gui.sock
trap 'rm -f "$socket"; exit 0' INT
echo "${DISPLAY#:}" > "$VELMORA_DICTATION_STATE_DIR/display"
: > "$socket"
while :; do sleep 0.1; done
APPLICATION
chmod +x "$work/root/scripts/build" "$work/build/VelmoraDictation/velmora-vrell"

env -u DISPLAY -u WAYLAND_DISPLAY VRELL_BUILD_DIR="$work/build" TMPDIR="$work/tmp" \
    VELMORA_DICTATION_STATE_DIR="$work/state" "$work/root/scripts/run" >"$work/out" 2>"$work/err" &
run=$!

tries=0
until [ -e "$work/state/gui.sock" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ] || ! kill -0 "$run" 2>/dev/null; then
        cat "$work/err" >&2
        echo "FAIL: the application did not start" >&2
        kill -KILL -- "-$run" 2>/dev/null || true
        exit 1
    fi
    sleep 0.1
done
display=$(cat "$work/state/display")
kill -INT -- "-$run"
status=0
wait "$run" || status=$?

failed=0
fail() {
    echo "FAIL: $1" >&2
    failed=1
}
[ "$status" -eq 0 ] || fail "exit status $status after Ctrl+C"
grep -q "nothing will be visible" "$work/err" || fail "no word that nothing will be visible"
grep -q "Ctrl+C" "$work/err" || fail "no word on how to stop"
[ -n "$display" ] || fail "the application saw no display"
[ ! -e "/tmp/.X$display-lock" ] || fail "the private display :$display is still running"
[ ! -e "$work/state/gui.sock" ] || fail "the instance socket was left behind"
[ -z "$(ls -A "$work/tmp")" ] || fail "left in the temporary folder: $(ls -A "$work/tmp")"
[ "$failed" -eq 0 ] || cat "$work/err" >&2
exit $failed
