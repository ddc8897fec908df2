# One notices file for everything of others that the application and its
# helpers ship: the speech engine library and the language-model runtime
# (their licences as the pinned sources carry them), the icons compiled into
# the application, and the diarizer's prebuilt libraries. The About pane
# offers it from ../share/<application identifier>/ beside the executable,
# so it lies there in the build tree as well as when installed.
set(vrell_notices_file ${CMAKE_BINARY_DIR}/share/${VRELL_APP_IDENTIFIER}/ThirdPartyNotices.txt)

set(vrell_common_licences /usr/share/common-licenses)
set(vrell_licences ${PROJECT_SOURCE_DIR}/licenses)
set(vrell_in_sherpa "compiled into libsherpa-onnx-c-api.so, the diarizer helper's library (sherpa-onnx's prebuilt 1.13.8)")
set(vrell_in_onnxruntime "compiled into libonnxruntime.so (ONNX Runtime's prebuilt 1.28.2), shipped with the diarizer helper")
set(vrell_sherpa_source "https://github.com/k2-fsa/sherpa-onnx/tree/v1.13.8")
set(vrell_espeak_source "https://github.com/csukuangfj/espeak-ng/tree/ed530aa113046142eb5115cf2fc9157854d0ffe1")
# Named from what the shipped binaries carry (the install test finds each by
# its strings, so no entry may hold a semicolon). The files under licenses/
# hold the components' own licence files word for word.
#   name | what it is, where it ships, who holds it | licence text file | any further one
set(vrell_notices
    "whisper.cpp 1.9.1 with ggml|the speech engines, compiled into velmora-vrell, https://github.com/ggml-org/whisper.cpp|${VRELL_WHISPER_SOURCE_DIR}/LICENSE"
    "llama.cpp (build 10256) with ggml|the language-model runtime, compiled into vrell-language-model, https://github.com/ggml-org/llama.cpp|${VRELL_LLAMA_SOURCE_DIR}/LICENSE"
    "Phosphor Icons 2.1.1|icons compiled into velmora-vrell, https://phosphoricons.com|${CMAKE_BINARY_DIR}/_deps/phosphor-icons-core/LICENSE"
    "JSON for Modern C++ (nlohmann/json)|version 3.12.0 inside llama.cpp's helpers, compiled into the language-model helper, and inside sherpa-onnx and piper-phonemize, ${vrell_in_sherpa}, version 3.11.3 ${vrell_in_onnxruntime}. https://github.com/nlohmann/json. Its single header also carries code Copyright 2008-2009 Björn Hoehrmann, 2009 Florian Loitsch, 2016-2021 Evan Nemerson and 2018 The Abseil Authors, each under the MIT licence below.|${vrell_licences}/nlohmann-json.txt"
    "sherpa-onnx 1.13.8|libsherpa-onnx-c-api.so, shipped with the diarizer helper. Copyright Xiaomi Corporation and the sherpa-onnx contributors, each source file naming its holders. Source: ${vrell_sherpa_source}|${vrell_common_licences}/Apache-2.0"
    "ONNX Runtime 1.28.2|libonnxruntime.so, shipped with the diarizer helper. https://github.com/microsoft/onnxruntime. Its own ThirdPartyNotices.txt, https://github.com/microsoft/onnxruntime/blob/v1.28.2/ThirdPartyNotices.txt, gives the notices of everything its builds may carry. The components compiled into this library are named below.|${vrell_licences}/onnxruntime.txt"
    "eSpeak NG (with ucd-tools)|the phonemizer of sherpa-onnx's speech synthesis, ${vrell_in_sherpa}. The diarizer never calls it. Copyright (C) 2005 to 2015 Jonathan Duddington, (C) 2013-2020 Reece H. Dunn, (C) 2018-2022 Juho Hiltunen, (C) 2022 Ulrich Müller and the other eSpeak NG contributors, each source file naming its holders. ucd-tools Copyright (C) 2012-2018, 2021 Reece H. Dunn. Licensed under the GNU General Public License version 3 or (at your option) any later version.\n\nWhat this means for the diarizer helper: vrell-diarizer is linked with libsherpa-onnx-c-api.so, so vrell-diarizer with that library is distributed under the terms of the GNU GPL version 3 or later. You may have their complete corresponding source: vrell-diarizer's is in this project's source (helpers/DiarizerHelper), the library's is sherpa-onnx 1.13.8 at ${vrell_sherpa_source}, whose build files (cmake/*.cmake) pin the exact revision of each component its build fetches, eSpeak NG among them at ${vrell_espeak_source} (a copy of https://github.com/espeak-ng/espeak-ng adapted for sherpa-onnx), and the ONNX Runtime it loads is built from https://github.com/microsoft/onnxruntime/tree/v1.28.2. Velmora Vrell itself is a separate program: it starts vrell-diarizer as a process of its own and reads its results from a pipe, and is linked with neither.|${vrell_common_licences}/GPL-3"
    "Unicode Character Database (in eSpeak NG's ucd-tools)|the character tables of ucd-tools, generated from the Unicode Character Database, ${vrell_in_sherpa}|${vrell_licences}/unicode-ucd.txt"
    "piper-phonemize|text-to-phoneme rules for sherpa-onnx's speech synthesis, ${vrell_in_sherpa}, https://github.com/rhasspy/piper-phonemize (the copy at https://github.com/csukuangfj/piper-phonemize)|${vrell_licences}/piper-phonemize.txt"
    "uni-algo|Unicode algorithms inside piper-phonemize, ${vrell_in_sherpa}, https://github.com/uni-algo/uni-algo, in the public domain or under the MIT licence, at your choice|${vrell_licences}/uni-algo.txt"
    "Supertonic TTS|the Supertonic speech synthesis of sherpa-onnx is based on it, ${vrell_in_sherpa}, https://github.com/supertone-inc/supertonic|${vrell_licences}/supertonic.txt"
    "CATT|sherpa-onnx's Arabic diacritisation tokenizer is adapted from it, ${vrell_in_sherpa}, https://github.com/abjadai/catt, Copyright (c) 2025 Abjad AI (www.abjadai.sa)|${vrell_common_licences}/Apache-2.0"
    "kaldifst|finite-state text normalisation, ${vrell_in_sherpa}, https://github.com/k2-fsa/kaldifst, Copyright Xiaomi Corporation (Fangjun Kuang) and, for the code it takes from Kaldi, the Kaldi authors. Its licence file adds: NOTE (this is not from the Apache License): The copyright model is that authors (or their employers, if noted in individual files) own their individual contributions. The authors' contributions can be discerned from the git history.|${vrell_common_licences}/Apache-2.0"
    "OpenFst|finite-state transducers used by kaldifst, ${vrell_in_sherpa}, https://www.openfst.org (the copy at https://github.com/csukuangfj/openfst)|${vrell_licences}/openfst.txt|${vrell_common_licences}/Apache-2.0"
    "kaldi-native-fbank|audio features, ${vrell_in_sherpa}, https://github.com/csukuangfj/kaldi-native-fbank, Copyright Xiaomi Corporation (Fangjun Kuang) and, for the code it takes from Kaldi, the Kaldi authors|${vrell_common_licences}/Apache-2.0"
    "kaldi-decoder|search for speech recognition, ${vrell_in_sherpa}, https://github.com/k2-fsa/kaldi-decoder, Copyright Xiaomi Corporation (Fangjun Kuang) and, for the code it takes from Kaldi, the Kaldi authors|${vrell_common_licences}/Apache-2.0"
    "Kaldi|code taken from Kaldi into sherpa-onnx, kaldifst, kaldi-native-fbank and kaldi-decoder, ${vrell_in_sherpa}, https://github.com/kaldi-asr/kaldi|${vrell_licences}/kaldi.txt"
    "simple-sentencepiece|subword tokens, ${vrell_in_sherpa}, https://github.com/pkufool/simple-sentencepiece, Copyright 2024 Wei Kang|${vrell_common_licences}/Apache-2.0"
    "Darts-clone|the double-array trie inside simple-sentencepiece, ${vrell_in_sherpa}, https://github.com/s-yata/darts-clone|${vrell_licences}/darts-clone.txt"
    "ThreadPool|the thread pool inside simple-sentencepiece, ${vrell_in_sherpa}, https://github.com/progschj/ThreadPool|${vrell_licences}/threadpool.txt"
    "KISS FFT|fast Fourier transforms inside kaldi-native-fbank, ${vrell_in_sherpa}, https://github.com/mborgerding/kissfft|${vrell_licences}/kissfft.txt"
    "fastcluster (hclust-cpp)|hierarchical clustering of speakers, ${vrell_in_sherpa}, https://github.com/cdalitz/hclust-cpp (the copy at https://github.com/csukuangfj/hclust-cpp)|${vrell_licences}/fastcluster.txt"
    "Eigen|linear algebra, ${vrell_in_sherpa} and into libonnxruntime.so. Copyright the Eigen authors, each source file naming its holders. Its source is at https://gitlab.com/libeigen/eigen|${vrell_licences}/eigen.txt|${vrell_common_licences}/MPL-2.0"
    "ONNX|the model format's operators, ${vrell_in_onnxruntime}, https://github.com/onnx/onnx, Copyright (c) ONNX Project Contributors|${vrell_common_licences}/Apache-2.0"
    "Protocol Buffers|${vrell_in_onnxruntime}, https://github.com/protocolbuffers/protobuf|${vrell_licences}/protobuf.txt"
    "Abseil|${vrell_in_onnxruntime}, https://github.com/abseil/abseil-cpp, Copyright The Abseil Authors|${vrell_common_licences}/Apache-2.0"
    "RE2|${vrell_in_onnxruntime}, https://github.com/google/re2|${vrell_licences}/re2.txt"
    "FlatBuffers|${vrell_in_onnxruntime}, https://github.com/google/flatbuffers, Copyright 2014 Google Inc.|${vrell_common_licences}/Apache-2.0"
    "Microsoft GSL|${vrell_in_onnxruntime}, https://github.com/microsoft/GSL|${vrell_licences}/gsl.txt"
    "SafeInt|${vrell_in_onnxruntime}, https://github.com/dcleblanc/SafeInt|${vrell_licences}/safeint.txt"
    "cpuinfo|${vrell_in_onnxruntime}, https://github.com/pytorch/cpuinfo|${vrell_licences}/cpuinfo.txt"
    "Boost.Mp11|${vrell_in_onnxruntime}, https://github.com/boostorg/mp11, Copyright Peter Dimov|${vrell_licences}/boost.txt"
    "date|calendar and time-zone types, ${vrell_in_onnxruntime}, https://github.com/HowardHinnant/date, Copyright (c) 2015, 2016, 2017 Howard Hinnant and the other authors each file names|${vrell_licences}/date.txt")

set(notices "Third-party notices\n\nVelmora Vrell includes the following software of others, under the licences below.\n")
# A licence text that several entries share is written out once, at the first.
set(written_licences)
foreach(entry IN LISTS vrell_notices)
    string(REPLACE "|" ";" fields "${entry}")
    list(POP_FRONT fields name origin)
    string(APPEND notices "\n\n==== ${name} ====\n")
    if(origin)
        string(APPEND notices "${origin}\n\n")
    endif()
    foreach(licence_file IN LISTS fields)
        if(NOT EXISTS ${licence_file})
            message(FATAL_ERROR "${licence_file} is missing: run scripts/setup")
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
        string(APPEND notices "${licence}\n")
        list(APPEND written_licences ${licence_file} ${name})
    endforeach()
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
