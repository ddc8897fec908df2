#!/bin/sh
# scripts/build builds with as many jobs as CMAKE_BUILD_PARALLEL_LEVEL says,
# and with every core only when it is unset. Runs the script from a copy of
# the tree whose setup does nothing and whose cmake records its arguments.
set -eu
source_root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/scripts" "$work/bin"
cp "$source_root/scripts/build" "$source_root/scripts/build-directory" "$work/root/scripts/"
printf '#!/bin/sh\nexit 0\n' > "$work/root/scripts/setup"
printf '#!/bin/sh\necho "$*" >> "%s/cmake-calls"\n' "$work" > "$work/bin/cmake"
chmod +x "$work/root/scripts/setup" "$work/bin/cmake"

jobs_of_build() {
    rm -f "$work/cmake-calls"
    env "$@" PATH="$work/bin:$PATH" VRELL_BUILD_DIR="$work/build" "$work/root/scripts/build" >/dev/null
    grep -- '--build' "$work/cmake-calls" | sed -n 's/.*--parallel \([0-9]*\).*/\1/p'
}

failed=0
expect() {
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1: expected $2 jobs, got '$3'" >&2
        failed=1
    fi
}
expect "CMAKE_BUILD_PARALLEL_LEVEL=2" 2 "$(jobs_of_build CMAKE_BUILD_PARALLEL_LEVEL=2)"
expect "CMAKE_BUILD_PARALLEL_LEVEL unset" "$(nproc)" "$(jobs_of_build -u CMAKE_BUILD_PARALLEL_LEVEL)"
expect "CMAKE_BUILD_PARALLEL_LEVEL empty" "$(nproc)" "$(jobs_of_build CMAKE_BUILD_PARALLEL_LEVEL=)"
exit $failed
