# Warnings for every target defined after this file is included (the engine
# library comes before, with its own settings), an option that makes them
# errors (CI sets it), an option to build with sanitizers and one to build the
# fuzz targets.
option(VRELL_WERROR "Treat compiler warnings as errors" OFF)
option(VRELL_FUZZ "Build the libFuzzer targets of fuzz/ (needs clang) instead of the tests" OFF)
set(VRELL_SANITIZE "" CACHE STRING "Sanitizers to build with, comma-separated (e.g. address,undefined); empty for none")

add_compile_options(-Wall -Wextra)
if(VRELL_WERROR)
  add_compile_options(-Werror)
endif()

if(VRELL_SANITIZE)
  add_compile_options(-fsanitize=${VRELL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VRELL_SANITIZE})
  # GCC 12's flow analysis is confused by the sanitizers' instrumentation and
  # warns of uninitialised values in code it compiles cleanly without them;
  # the ordinary build keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

# How many times slower the sanitizers make our code run: every budget of the
# tests is this many times what a quiet release build needs, CTest's
# time-outs (tests/CMakeLists.txt, scripts/test) and the tests' own waits
# (tests/support/WaitScale.cpp) alike.
if(VRELL_SANITIZE OR VRELL_FUZZ)
  set(VRELL_TEST_SLOWDOWN 4 CACHE INTERNAL "")
else()
  set(VRELL_TEST_SLOWDOWN 1 CACHE INTERNAL "")
endif()

# Our code carries libFuzzer's coverage hooks and both sanitizers, so a fuzz
# target stops at the first memory or undefined-behaviour fault it reaches.
# clang 14 cannot emit the function-type check together with the coverage
# counters in coroutines ("Cannot represent a difference across sections"),
# so that one check is left out.
if(VRELL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VRELL_FUZZ needs clang (scripts/build chooses clang-14 for it)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
