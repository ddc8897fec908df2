# Warnings for every target defined after this file is included (the engine
# library comes before, with its own settings), an option that makes them
# errors (CI sets it), and an option to build with sanitizers.
option(VRELL_WERROR "Treat compiler warnings as errors" OFF)
set(VRELL_SANITIZE "" CACHE STRING "Sanitizers to build with, comma-separated (e.g. address,undefined); empty for none")

add_compile_options(-Wall -Wextra)
if(VRELL_WERROR)
  add_compile_options(-Werror)
endif()

if(VRELL_SANITIZE)
  add_compile_options(-fsanitize=${VRELL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VRELL_SANITIZE})
endif()
