# One notices file for everything of others that the application and its
# helpers ship: the speech engine library and the language-model runtime
# (their licences as the pinned sources carry them), the icons compiled into
# the application, and the diarizer's prebuilt libraries. The About pane
# offers it from ../share/<application identifier>/ beside the executable,
# so it lies there in the build tree as well as when installed.
set(vrell_notices_file ${CMAKE_BINARY_DIR}/share/${VRELL_APP_IDENTIFIER}/ThirdPartyNotices.txt)

set(vrell_common_licences /usr/share/common-licenses)
set(vrell_in_sherpa "compiled into libsherpa-onnx-c-api.so, the diarizer helper's library (sherpa-onnx's prebuilt 1.13.8)")
set(vrell_in_onnxruntime "compiled into libonnxruntime.so (ONNX Runtime's prebuilt 1.28.2), shipped with the diarizer helper")
# Named from what the shipped binaries carry (the install test finds each by
# its strings, so no entry may hold a semicolon). name | what it is, where it ships, who holds it | licence text
set(vrell_notices
    "whisper.cpp 1.9.1 with ggml|the speech engines, compiled into velmora-vrell, https://github.com/ggml-org/whisper.cpp|${VRELL_WHISPER_SOURCE_DIR}/LICENSE"
    "llama.cpp (build 10256) with ggml|the language-model runtime, compiled into vrell-language-model, https://github.com/ggml-org/llama.cpp|${VRELL_LLAMA_SOURCE_DIR}/LICENSE"
    "Phosphor Icons 2.1.1|icons compiled into velmora-vrell, https://phosphoricons.com|${CMAKE_BINARY_DIR}/_deps/phosphor-icons-core/LICENSE"
    "JSON for Modern C++||${PROJECT_SOURCE_DIR}/licenses/nlohmann-json.txt"
    "sherpa-onnx 1.13.8||${PROJECT_SOURCE_DIR}/licenses/sherpa-onnx.txt"
    "ONNX Runtime 1.28.2||${PROJECT_SOURCE_DIR}/licenses/onnxruntime.txt"
    "eSpeak NG (with ucd-tools)|the phonemizer of sherpa-onnx's speech synthesis, ${vrell_in_sherpa}. The diarizer never calls it. Copyright (C) 2005-2014 Jonathan Duddington, (C) 2015-2021 Reece H. Dunn and the eSpeak NG contributors. ucd-tools Copyright (C) 2012-2018 Reece H. Dunn. Licensed under the GNU General Public License version 3 or (at your option) any later version.\n\nWhat this means for the diarizer helper: vrell-diarizer is linked with libsherpa-onnx-c-api.so, so vrell-diarizer with that library is distributed under the terms of the GNU GPL version 3 or later, and you may have their complete source: vrell-diarizer's in this project's source (helpers/DiarizerHelper) and the library's at https://github.com/k2-fsa/sherpa-onnx/tree/v1.13.8 together with the eSpeak NG copy its build fetches (https://github.com/csukuangfj/espeak-ng) and https://github.com/espeak-ng/espeak-ng. Velmora Vrell itself is a separate program: it starts vrell-diarizer and reads its results from a pipe, and is linked with neither.|${vrell_common_licences}/GPL-3"
    "piper-phonemize|text-to-phoneme rules for sherpa-onnx's speech synthesis, ${vrell_in_sherpa}, https://github.com/rhasspy/piper-phonemize|${PROJECT_SOURCE_DIR}/licenses/piper-phonemize.txt"
    "kaldifst|finite-state text normalisation, ${vrell_in_sherpa}, https://github.com/k2-fsa/kaldifst, Copyright Xiaomi Corporation (Fangjun Kuang)|${vrell_common_licences}/Apache-2.0"
    "OpenFst|finite-state transducers used by kaldifst, ${vrell_in_sherpa}, https://www.openfst.org, Copyright Google, Inc.|${vrell_common_licences}/Apache-2.0"
    "kaldi-native-fbank|audio features, ${vrell_in_sherpa}, https://github.com/csukuangfj/kaldi-native-fbank, Copyright Xiaomi Corporation (Fangjun Kuang)|${vrell_common_licences}/Apache-2.0"
    "kaldi-decoder|search for speech recognition, ${vrell_in_sherpa}, https://github.com/k2-fsa/kaldi-decoder, Copyright Xiaomi Corporation (Fangjun Kuang) and the Kaldi authors|${vrell_common_licences}/Apache-2.0"
    "simple-sentencepiece|subword tokens, ${vrell_in_sherpa}, https://github.com/pkufool/simple-sentencepiece, Copyright Xiaomi Corporation (Wei Kang)|${vrell_common_licences}/Apache-2.0"
    "KISS FFT|fast Fourier transforms, ${vrell_in_sherpa}, https://github.com/mborgerding/kissfft|${PROJECT_SOURCE_DIR}/licenses/kissfft.txt"
    "fastcluster (hclust-cpp)|hierarchical clustering of speakers, ${vrell_in_sherpa}, https://github.com/cdalitz/hclust-cpp|${PROJECT_SOURCE_DIR}/licenses/fastcluster.txt"
    "Eigen|linear algebra, ${vrell_in_sherpa} and into libonnxruntime.so. Copyright the Eigen authors. Its source is at https://gitlab.com/libeigen/eigen|${vrell_common_licences}/MPL-2.0"
    "ONNX|the model format's operators, ${vrell_in_onnxruntime}, https://github.com/onnx/onnx, Copyright the ONNX Project Contributors|${vrell_common_licences}/Apache-2.0"
    "Protocol Buffers|${vrell_in_onnxruntime}, https://github.com/protocolbuffers/protobuf|${PROJECT_SOURCE_DIR}/licenses/protobuf.txt"
    "Abseil|${vrell_in_onnxruntime}, https://github.com/abseil/abseil-cpp, Copyright The Abseil Authors|${vrell_common_licences}/Apache-2.0"
    "RE2|${vrell_in_onnxruntime}, https://github.com/google/re2|${PROJECT_SOURCE_DIR}/licenses/re2.txt"
    "FlatBuffers|${vrell_in_onnxruntime}, https://github.com/google/flatbuffers, Copyright Google Inc.|${vrell_common_licences}/Apache-2.0"
    "Microsoft GSL|${vrell_in_onnxruntime}, https://github.com/microsoft/GSL|${PROJECT_SOURCE_DIR}/licenses/gsl.txt"
    "SafeInt|${vrell_in_onnxruntime}, https://github.com/dcleblanc/SafeInt|${PROJECT_SOURCE_DIR}/licenses/safeint.txt"
    "cpuinfo|${vrell_in_onnxruntime}, https://github.com/pytorch/cpuinfo|${PROJECT_SOURCE_DIR}/licenses/cpuinfo.txt"
    "Boost.Mp11|${vrell_in_onnxruntime}, https://github.com/boostorg/mp11|${PROJECT_SOURCE_DIR}/licenses/boost.txt")

set(notices "Third-party notices\n\nVelmora Vrell includes the following software of others, under the licences below.\n")
# A licence text that several entries share is written out once, at the first.
set(written_licences)
foreach(entry IN LISTS vrell_notices)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 origin)
    list(GET fields 2 licence_file)
    if(NOT EXISTS ${licence_file})
        message(FATAL_ERROR "${licence_file} is missing: run scripts/setup")
    endif()
    string(APPEND notices "\n\n==== ${name} ====\n")
    if(origin)
        string(APPEND notices "${origin}\n\n")
    endif()
    list(FIND written_licences ${licence_file} written)
    if(written GREATER_EQUAL 0)
        math(EXPR first "${written} + 1")
        list(GET written_licences ${first} first_name)
        string(APPEND notices "Licensed under the same licence as ${first_name}, whose text is given there.\n")
        continue()
    endif()
    file(READ ${licence_file} licence)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${licence_file})
    string(APPEND notices "${licence}")
    list(APPEND written_licences ${licence_file} ${name})
endforeach()
# Written only when it changes, so a configure run rebuilds nothing.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/share/${VRELL_APP_IDENTIFIER})
file(WRITE ${CMAKE_BINARY_DIR}/ThirdPartyNotices.txt.new "${notices}")
file(COPY_FILE ${CMAKE_BINARY_DIR}/ThirdPartyNotices.txt.new ${vrell_notices_file} ONLY_IF_DIFFERENT)

include(GNUInstallDirs)
install(FILES ${vrell_notices_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/${VRELL_APP_IDENTIFIER})
unset(notices)
unset(vrell_notices)
unset(written_licences)
