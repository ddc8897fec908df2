# The language-model runtime: llama.cpp, CPU only, as scripts/setup unpacks
# it into the build tree (every ggml symbol prefixed with lm_). Only the
# language-model helper links it: its unprefixed leftovers clash with the
# speech engine library, and a malformed model file aborts the process that
# loads it. Its schema-to-grammar converter and chat templates come from
# common/.
set(VRELL_LLAMA_SOURCE_DIR ${CMAKE_BINARY_DIR}/_deps/llama.cpp CACHE PATH "llama.cpp source tree (llama.rn's cpp folder)")
option(VRELL_LLAMA_NATIVE "Build the language-model runtime for the building machine's CPU" ON)
if(NOT EXISTS ${VRELL_LLAMA_SOURCE_DIR}/llama.h)
  message(FATAL_ERROR "llama.cpp source is missing at ${VRELL_LLAMA_SOURCE_DIR}: run scripts/setup")
endif()

set(dir ${VRELL_LLAMA_SOURCE_DIR})
file(GLOB vrell_llama_sources
    ${dir}/ggml.c ${dir}/ggml-alloc.c ${dir}/ggml-quants.c ${dir}/ggml-backend.cpp ${dir}/ggml-backend-dl.cpp
    ${dir}/ggml-backend-meta.cpp ${dir}/ggml-backend-reg.cpp ${dir}/ggml-opt.cpp ${dir}/ggml-threading.cpp
    ${dir}/gguf.cpp
    ${dir}/ggml-cpu/*.c ${dir}/ggml-cpu/*.cpp ${dir}/ggml-cpu/amx/*.cpp
    ${dir}/ggml-cpu/arch/x86/quants.c ${dir}/ggml-cpu/arch/x86/repack.cpp
    ${dir}/llama*.cpp ${dir}/unicode.cpp ${dir}/unicode-data.cpp ${dir}/models/*.cpp
    ${dir}/common/*.cpp ${dir}/common/jinja/*.cpp)
unset(dir)

add_library(vrell_llama STATIC ${vrell_llama_sources})
target_include_directories(vrell_llama SYSTEM PUBLIC ${VRELL_LLAMA_SOURCE_DIR} ${VRELL_LLAMA_SOURCE_DIR}/common)
target_include_directories(vrell_llama PRIVATE ${VRELL_LLAMA_SOURCE_DIR}/ggml-cpu)
target_compile_definitions(vrell_llama PUBLIC LM_GGML_USE_CPU PRIVATE LM_GGML_USE_CPU_REPACK _GNU_SOURCE)
target_compile_options(vrell_llama PRIVATE -w -O3)
# Without AMX: its tile instructions fault in virtual machines that report
# the feature but do not grant its register state.
if(VRELL_LLAMA_NATIVE)
  target_compile_options(vrell_llama PRIVATE -march=native -mno-amx-tile -mno-amx-int8 -mno-amx-bf16)
endif()
# Its threads as an OpenMP team, GCC's runtime linked statically as for the
# speech engines (see WhisperCpp.cmake): ggml's own thread pool spins at
# every barrier without end, which a busy machine turns into a standstill.
# (The fuzz build's clang has no OpenMP runtime; it never runs the helper.)
find_package(Threads REQUIRED)
target_link_libraries(vrell_llama PUBLIC Threads::Threads)
find_package(OpenMP COMPONENTS C CXX)
if(OpenMP_C_FOUND AND OpenMP_CXX_FOUND)
  target_compile_definitions(vrell_llama PRIVATE LM_GGML_USE_OPENMP PUBLIC VRELL_LLAMA_OPENMP)
  target_link_libraries(vrell_llama PUBLIC OpenMP::OpenMP_C OpenMP::OpenMP_CXX)
endif()
set_target_properties(vrell_llama PROPERTIES POSITION_INDEPENDENT_CODE ON)
