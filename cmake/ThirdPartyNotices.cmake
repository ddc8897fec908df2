# One notices file for everything of others that the application and its
# helpers ship: the speech engine library and the language-model runtime
# (their licences as the pinned sources carry them), the icons compiled into
# the application, and the diarizer's prebuilt libraries. The About pane
# offers it from ../share/<application identifier>/ beside the executable,
# so it lies there in the build tree as well as when installed.
set(vrell_notices_file ${CMAKE_BINARY_DIR}/share/${VRELL_APP_IDENTIFIER}/ThirdPartyNotices.txt)

# name | what it is and where it ships | licence file
set(vrell_notices
    "whisper.cpp 1.9.1 with ggml|the speech engines, compiled into velmora-vrell, https://github.com/ggml-org/whisper.cpp|${VRELL_WHISPER_SOURCE_DIR}/LICENSE"
    "llama.cpp (build 10256) with ggml|the language-model runtime, compiled into vrell-language-model, https://github.com/ggml-org/llama.cpp|${VRELL_LLAMA_SOURCE_DIR}/LICENSE"
    "Phosphor Icons 2.1.1|icons compiled into velmora-vrell, https://phosphoricons.com|${CMAKE_BINARY_DIR}/_deps/phosphor-icons-core/LICENSE"
    "JSON for Modern C++||${PROJECT_SOURCE_DIR}/licenses/nlohmann-json.txt"
    "sherpa-onnx 1.13.8||${PROJECT_SOURCE_DIR}/licenses/sherpa-onnx.txt"
    "ONNX Runtime 1.28.2||${PROJECT_SOURCE_DIR}/licenses/onnxruntime.txt")

set(notices "Third-party notices\n\nVelmora Vrell includes the following software of others, under the licences below.\n")
foreach(entry IN LISTS vrell_notices)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 origin)
    list(GET fields 2 licence_file)
    if(NOT EXISTS ${licence_file})
        message(FATAL_ERROR "${licence_file} is missing: run scripts/setup")
    endif()
    file(READ ${licence_file} licence)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${licence_file})
    string(APPEND notices "\n\n==== ${name} ====\n")
    if(origin)
        string(APPEND notices "${origin}\n\n")
    endif()
    string(APPEND notices "${licence}")
endforeach()
# Written only when it changes, so a configure run rebuilds nothing.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/share/${VRELL_APP_IDENTIFIER})
file(WRITE ${CMAKE_BINARY_DIR}/ThirdPartyNotices.txt.new "${notices}")
file(COPY_FILE ${CMAKE_BINARY_DIR}/ThirdPartyNotices.txt.new ${vrell_notices_file} ONLY_IF_DIFFERENT)

include(GNUInstallDirs)
install(FILES ${vrell_notices_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/${VRELL_APP_IDENTIFIER})
unset(notices)
unset(vrell_notices)
