#!/bin/sh
# `cmake --install` puts the binary, a launcher entry and the icon at the
# icon theme's sizes where a Linux desktop looks for them, and the notices of
# everything of others it ships where the About pane looks for them.
#   install-desktop-integration.sh <build folder> <application identifier> <executable name>
set -eu
build_dir=$1 identifier=$2 executable=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

failed=0
fail() {
    echo "FAIL: $1" >&2
    failed=1
}
[ -x "$prefix/bin/$executable" ] || fail "no executable bin/$executable"
entry=$prefix/share/applications/$identifier.desktop
if [ -f "$entry" ]; then
    for line in "[Desktop Entry]" "Type=Application" "Name=Velmora Vrell" "Exec=$executable" "Icon=$identifier" \
        "StartupWMClass=$executable" "Terminal=false"; do
        grep -qxF "$line" "$entry" || fail "the launcher entry lacks '$line'"
    done
    grep -qx 'Categories=.*;' "$entry" || fail "the launcher entry names no categories"
else
    fail "no launcher entry share/applications/$identifier.desktop"
fi
for side in 16 24 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${side}x${side}/apps/$identifier.png
    if [ ! -f "$icon" ]; then
        fail "no ${side}x${side} icon"
        continue
    fi
    # A PNG's width and height are the big-endian words at bytes 16 and 20.
    size=$(od -An -tu1 -j16 -N8 "$icon" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }')
    [ "$size" = "${side}x${side}" ] || fail "the ${side}x${side} icon is $size"
done
notices=$prefix/bin/../share/$identifier/ThirdPartyNotices.txt
if [ -f "$notices" ]; then
    for shipped in whisper.cpp llama.cpp "JSON for Modern C++" "Phosphor Icons" sherpa-onnx "ONNX Runtime"; do
        grep -qF "==== $shipped" "$notices" || fail "the notices leave out $shipped"
    done
    grep -qF "Permission is hereby granted" "$notices" || fail "the notices hold no licence text"
else
    fail "no notices file share/$identifier/ThirdPartyNotices.txt beside bin/"
fi
exit $failed
