#!/bin/sh
# scripts/run without a display: it says that nothing will be visible and how
# to stop, and Ctrl+C (SIGINT to the whole process group, as a terminal sends
# it) ends it with status 0, leaving no socket and no temporary folder.
# Runs the script from a copy of the tree whose build step does nothing, on
# the application already built in $1.
set -eu
source_root=$1 build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/scripts" "$work/root/tests/support" "$work/tmp" "$work/home" "$work/state" "$work/runtime"
chmod 700 "$work/runtime"
cp "$source_root/scripts/run" "$source_root/scripts/build-directory" "$work/root/scripts/"
cp "$source_root/tests/support/run-on-private-xvfb" "$work/root/tests/support/"
printf '#!/bin/sh\nexit 0\n' > "$work/root/scripts/build"
chmod +x "$work/root/scripts/build"

env -u DISPLAY -u WAYLAND_DISPLAY VRELL_BUILD_DIR="$build_dir" TMPDIR="$work/tmp" HOME="$work/home" \
    XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/runtime" \
    VELMORA_DICTATION_STATE_DIR="$work/state" \
    setsid "$work/root/scripts/run" >"$work/out" 2>"$work/err" &
run=$!

tries=0
until [ -S "$work/state/gui.sock" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ] || ! kill -0 "$run" 2>/dev/null; then
        cat "$work/err" >&2
        echo "FAIL: the application did not start" >&2
        /bin/kill -KILL -- "-$run" 2>/dev/null || true
        exit 1
    fi
    sleep 0.1
done
/bin/kill -INT -- "-$run"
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
[ ! -e "$work/state/gui.sock" ] || fail "the instance socket was left behind"
[ -z "$(ls -A "$work/tmp")" ] || fail "left in the temporary folder: $(ls -A "$work/tmp")"
[ "$failed" -eq 0 ] || cat "$work/err" >&2
exit $failed
