# Settings fixed at build time. The origins are placeholders under the reserved
# .example domain; a release build sets the maker's real ones.
set(VRELL_APP_IDENTIFIER "com.velmora.dictation" CACHE STRING "Reverse-DNS application identifier")
set(VRELL_API_ORIGIN "https://api.velmora.example" CACHE STRING "Account service and model-hub proxy origin (scheme and host, no trailing slash)")

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in ${CMAKE_BINARY_DIR}/generated/BuildSettings.h @ONLY)
