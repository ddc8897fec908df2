#!/usr/bin/env bash
# scripts/bench-quick passes when every benchmark runs and prints its figure,
# a missed goal included, and fails, naming it, when one aborts, ends with a
# status above 1 or prints no figure (printf's "nan" is none). Runs the
# script from a copy of the tree whose build step does nothing and whose
# benchmarks are one stand-in that prints a line of every benchmark's, or
# breaks as VRELL_BROKEN_BENCHMARK (name:how) says.
set -euo pipefail
source_root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/scripts" "$work/root/tests/support" "$work/build/bench"
cp "$source_root/scripts/bench-quick" "$source_root/scripts/build-directory" "$work/root/scripts/"
cp "$source_root/tests/support/run-on-private-xvfb" "$work/root/tests/support/"
printf '#!/bin/sh\nexit 0\n' > "$work/root/scripts/build"
cat > "$work/stand-in" <<'BENCHMARK'
#!/bin/sh
name=$(basename "$0")
how=
case "${VRELL_BROKEN_BENCHMARK:-}" in "$name":*) how=${VRELL_BROKEN_BENCHMARK#*:} ;; esac
[ "$how" = abort ] && kill -ABRT $$
[ "$how" = unmeasured ] && exit 2
# A program of its own named unable to run leaves it unmeasured, as in the
# real benchmarks, unless it is told to overlook that.
case " $* " in *" /bin/false "*) [ "$how" = blind ] || exit 2 ;; esac
figure=1.25
[ "$how" = nan ] && figure=nan
cat <<FIGURES
BM_GraphemeClusters/10        $figure ns        $figure ns     1000
ratio              $figure (goal: at most 1.05)
median        $figure ms
spin 0 (the application's)       1     $figure     $figure       $figure     $figure
last 100: $figure us per save
save: $figure us median, $figure us at the slowest tenth
  CPU of the whole process: $figure s, $figure % of one core (goal: under 1 %)
real-time factor (both tracks): $figure (goal <= 0.3), of it decoding $figure
all: $figure ms per append
the application's choice now     7,   7     $figure    $figure       $figure    $figure
  the hour: $figure s timed with drafts of real content (replies of 3 to 5 tokens, the drafts' 3 to 5), $figure s with every reply at the 850-token cap (the same run); load average 1.00 at its start, 1.00 at its end
text    model $figure ms, release to text beyond it $figure ms median, $figure ms worst (goal: under 30)
loaded / fair share  $figure (goal: at most 2)
FIGURES
[ "$how" = goal ] && exit 1
exit 0
BENCHMARK
chmod +x "$work/root/scripts/build" "$work/stand-in"
for program in $(sed -n 's/^  "\(vrell-bench-[a-z-]*\)|.*/\1/p' "$source_root/scripts/bench-quick" | sort -u); do
    cp "$work/stand-in" "$work/build/bench/$program"
done

failed=0
# expect <status 0 or 1> <what stderr names, or -> <VRELL_BROKEN_BENCHMARK>
expect() {
    local status=0
    VRELL_BROKEN_BENCHMARK=$3 VRELL_BUILD_DIR="$work/build" "$work/root/scripts/bench-quick" >"$work/out" 2>"$work/err" \
        || status=$?
    if [ "$status" -ne "$1" ]; then
        echo "FAIL: ${3:-nothing broken}: status $status, expected $1" >&2
        cat "$work/err" >&2
        failed=1
    elif [ "$2" != - ] && ! grep -q -- "$2" "$work/err"; then
        echo "FAIL: ${3:-nothing broken}: no word of '$2'" >&2
        cat "$work/err" >&2
        failed=1
    fi
}
expect 0 - ""
expect 0 - "vrell-bench-meeting-pipeline:goal"
expect 1 "vrell-bench-engine-overhead .*ended with status" "vrell-bench-engine-overhead:abort"
expect 1 "vrell-bench-summary-under-load --quick: ended with status 2" "vrell-bench-summary-under-load:unmeasured"
expect 1 "vrell-bench-meeting-save 200: printed no figure" "vrell-bench-meeting-save:nan"
expect 1 "vrell-bench-language-model .*ended with status 0 where a program of its own could not run" \
    "vrell-bench-language-model:blind"
exit $failed
