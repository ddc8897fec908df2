#!/usr/bin/env bash
# scripts/run without a display: it builds the application with the helpers
# it starts, says that nothing will be visible and how to stop, and however
# it is ended — Ctrl+C or a closed terminal (SIGINT or SIGHUP to the whole
# process group, as a terminal sends them), or SIGINT, SIGTERM or SIGHUP to
# its pid alone (kill, timeout) — the application quits in order and no
# display, socket or temporary folder is left. Runs the script from a copy of
# the tree whose build step only notes its arguments and whose application
# is a stand-in that holds a socket and quits on SIGINT, SIGTERM or SIGHUP,
# as the real one does.
set -euo pipefail
set -m # each background job in a process group of its own, as in a terminal
source_root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/scripts" "$work/root/tests/support" "$work/build/VelmoraDictation"
cp "$source_root/scripts/run" "$source_root/scripts/build-directory" "$work/root/scripts/"
cp "$source_root/tests/support/run-on-private-xvfb" "$work/root/tests/support/"
printf '#!/bin/sh\necho "$@" > "$VRELL_BUILD_DIR/build-arguments"\n' > "$work/root/scripts/build"
cat > "$work/build/VelmoraDictation/velmora-vrell" <<'APPLICATION'
#!/bin/sh
socket=$VELMORA_DICTATION_STATE_DIR/gui.sock
trap 'rm -f "$socket"; exit 0' INT TERM HUP
echo "${DISPLAY#:}" > "$VELMORA_DICTATION_STATE_DIR/display"
: > "$socket"
while :; do sleep 0.1; done
APPLICATION
chmod +x "$work/root/scripts/build" "$work/build/VelmoraDictation/velmora-vrell"

failed=0
fail() {
    echo "FAIL: $1" >&2
    failed=1
}

# Whether the process runs (and is not merely waiting to be reaped).
running() {
    [ -n "$(ps -o stat= -p "$1" 2>/dev/null | grep -v Z)" ]
}

# The pid and start time of each Xvfb among the descendants of <pid>.
xvfb_under() {
    ps -e -o pid=,ppid=,comm= | awk -v root="$1" '
        { parent[$1] = $2; name[$1] = $3 }
        END {
            for (pid in parent) {
                if (name[pid] != "Xvfb")
                    continue
                for (up = parent[pid]; up != "" && up != root && up > 1; up = parent[up]) {}
                if (up == root)
                    print pid
            }
        }' | while read -r pid; do echo "$pid $(ps -o lstart= -p "$pid")"; done
}

# Whether the process named by xvfb_under still runs (a pid reused since has
# another start time).
same_process_runs() {
    local pid=${1%% *}
    running "$pid" && [ "$pid $(ps -o lstart= -p "$pid" 2>/dev/null)" = "$1" ]
}

# stop <name> <kill arguments, with PID for the script's pid>
stop() {
    local name=$1
    shift
    local run_dir=$work/$name
    mkdir -p "$run_dir/tmp" "$run_dir/state"
    env -u DISPLAY -u WAYLAND_DISPLAY VRELL_BUILD_DIR="$work/build" TMPDIR="$run_dir/tmp" \
        VELMORA_DICTATION_STATE_DIR="$run_dir/state" "$work/root/scripts/run" >"$run_dir/out" 2>"$run_dir/err" &
    local run=$!
    local tries=0
    until [ -e "$run_dir/state/gui.sock" ]; do
        tries=$((tries + 1))
        if [ "$tries" -gt 300 ] || ! kill -0 "$run" 2>/dev/null; then
            cat "$run_dir/err" >&2
            fail "$name: the application did not start"
            kill -KILL -- "-$run" 2>/dev/null || true
            return
        fi
        sleep 0.1
    done
    local display server
    display=$(cat "$run_dir/state/display")
    # The script's own Xvfb, by its process rather than its display number,
    # which another private display may take as soon as it is free.
    server=$(xvfb_under "$run")
    kill "${@//PID/$run}"
    # The stand-in quits at once: a script still running after a minute
    # ignored the signal.
    tries=0
    while running "$run" && [ "$tries" -lt 600 ]; do
        tries=$((tries + 1))
        sleep 0.1
    done
    if running "$run"; then
        fail "$name: the script did not end"
        kill -KILL -- "-$run" 2>/dev/null || true
    fi
    local status=0
    wait "$run" || status=$?
    [ "$status" -eq 0 ] || fail "$name: exit status $status"
    grep -q "nothing will be visible" "$run_dir/err" || fail "$name: no word that nothing will be visible"
    grep -q "Ctrl+C" "$run_dir/err" || fail "$name: no word on how to stop"
    [ -n "$display" ] || fail "$name: the application saw no display"
    [ "$(echo "$server" | grep -c .)" -eq 1 ] || fail "$name: the script runs no Xvfb of its own or several"
    [ -z "$server" ] || ! same_process_runs "$server" || fail "$name: the private display :$display is still running"
    [ ! -e "$run_dir/state/gui.sock" ] || fail "$name: the application did not quit in order"
    [ -z "$(ls -A "$run_dir/tmp")" ] || fail "$name: left in the temporary folder: $(ls -A "$run_dir/tmp")"
    [ "$failed" -eq 0 ] || cat "$run_dir/err" >&2
}

stop ctrl-c -INT -- -PID
stop sigint -INT PID
stop sigterm -TERM PID
stop sighup -HUP PID
stop closed-terminal -HUP -- -PID

for target in velmora-vrell vrell-language-model vrell-diarizer; do
    grep -qw -- "$target" "$work/build/build-arguments" || fail "scripts/run does not build $target"
done
exit $failed
