# The engine library: whisper.cpp's whisper, parakeet and ggml libraries, built
# for the CPU from the source that scripts/setup unpacks into the build tree.
set(VRELL_WHISPER_SOURCE_DIR ${CMAKE_BINARY_DIR}/_deps/whisper.cpp CACHE PATH "whisper.cpp source tree")
if(NOT EXISTS ${VRELL_WHISPER_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "whisper.cpp source is missing at ${VRELL_WHISPER_SOURCE_DIR}: run scripts/setup")
endif()

set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
set(GGML_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
set(GGML_CUDA OFF CACHE BOOL "" FORCE)
set(GGML_VULKAN OFF CACHE BOOL "" FORCE)
set(GGML_METAL OFF CACHE BOOL "" FORCE)
set(GGML_BLAS OFF CACHE BOOL "" FORCE)

# The engine library's thread team comes from GCC's OpenMP runtime linked
# statically, so that it reads its settings in the executable's own start-up,
# after the early constructor that sets how long its threads spin (see
# VrellSpeechCore/EngineThreadPolicy.cpp); a shared runtime reads them before
# any code of ours runs.
if(CMAKE_C_COMPILER_ID STREQUAL "GNU")
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=libgomp.a
      OUTPUT_VARIABLE vrell_static_openmp OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${vrell_static_openmp}" AND EXISTS "${vrell_static_openmp}")
    set(OpenMP_gomp_LIBRARY ${vrell_static_openmp} CACHE FILEPATH "GCC's OpenMP runtime, static" FORCE)
  endif()
endif()

add_subdirectory(${VRELL_WHISPER_SOURCE_DIR} ${CMAKE_BINARY_DIR}/whisper.cpp EXCLUDE_FROM_ALL SYSTEM)
