#!/bin/sh
# `cmake --install` puts the binary, a launcher entry and the icon at the
# icon theme's sizes where a Linux desktop looks for them, and the notices of
# everything of others it ships where the About pane looks for them: every
# component found in the installed binaries by its strings has its notice,
# and every installed library is named.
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
# What each component of others leaves in the binaries that carry it: a
# pattern of their strings, then the name its notice goes under. What must be
# named follows from what is installed, not from what the notices say.
markers='whisper_init_from_file	whisper.cpp
llama_model_load	llama.cpp
phosphor	Phosphor Icons
nlohmann	JSON for Modern C++
sherpa_onnx	sherpa-onnx
OrtGetApiBase	ONNX Runtime
espeak_SetVoiceByName	eSpeak NG
ucd_lookup_category	Unicode Character Database
_ZN5piper	piper-phonemize
_ZN3una	uni-algo
OfflineTtsSupertonic	Supertonic TTS
_ZN11sherpa_onnx17TashkeelTokenizer	CATT
_ZN8kaldifst	kaldifst
_ZN3fst	OpenFst
_ZN3knf	kaldi-native-fbank
_ZN13kaldi_decoder	kaldi-decoder
ssentencepiece	simple-sentencepiece
_ZN5Darts	Darts-clone
ZN10ThreadPool	ThreadPool
kiss_fftr	KISS FFT
fastcluster	fastcluster
_ZN5Eigen	Eigen
_ZN4onnx	ONNX
_ZN6google8protobuf	Protocol Buffers
_ZN4absl	Abseil
_ZN3re2	RE2
_ZN11flatbuffers	FlatBuffers
_ZN3gsl	Microsoft GSL
SafeIntExceptionHandler	SafeInt
cpuinfo_initialize	cpuinfo
boost4mp11	Boost.Mp11
_ZN4date	date'
tab=$(printf '\t')
# Whether the notices have a section for `name`, maybe followed by its
# version or a remark.
named() {
    awk -v name="$1" 'index($0, "==== ") == 1 && substr($0, length($0) - 4) == " ====" {
        title = substr($0, 6, length($0) - 10)
        if (title == name || index(title, name " ") == 1) found = 1
    } END { exit !found }' "$notices"
}
notices=$prefix/bin/../share/$identifier/ThirdPartyNotices.txt
if [ -f "$notices" ]; then
    libraries=0
    for binary in $(find "$prefix" -type f \( -perm -u+x -o -name '*.so*' \) | sort); do
        [ "$(od -An -tx1 -N4 "$binary" | tr -d ' ')" = 7f454c46 ] || continue
        strings -a "$binary" >"$prefix/strings.txt"
        while IFS=$tab read -r pattern name; do
            if grep -qF -- "$pattern" "$prefix/strings.txt" && ! named "$name"; then
                fail "${binary#"$prefix"/} carries $name, which the notices leave out"
            fi
        done <<MARKERS
$markers
MARKERS
        case $binary in
        *.so*)
            libraries=$((libraries + 1))
            library=$(basename "$binary")
            grep -qF -- "$library" "$notices" || fail "the notices do not say what $library is"
            ;;
        esac
    done
    rm -f "$prefix/strings.txt"
    [ "$libraries" -gt 0 ] || fail "no shared library was installed"
    grep -qF "Permission is hereby granted" "$notices" || fail "the notices hold no licence text"
    grep -qF "GNU GENERAL PUBLIC LICENSE" "$notices" || fail "the notices hold no text of the GPL"
    grep -qF "vrell-diarizer is linked with" "$notices" || fail "the notices do not say what the GPL means for the diarizer"
else
    fail "no notices file share/$identifier/ThirdPartyNotices.txt beside bin/"
fi
exit $failed
