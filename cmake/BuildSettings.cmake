# Settings fixed at build time. The origins are placeholders under the reserved
# .example domain; a release build sets the maker's real ones.
set(VRELL_APP_IDENTIFIER "com.velmora.dictation" CACHE STRING "Reverse-DNS application identifier")
set(VRELL_API_ORIGIN "https://api.velmora.example" CACHE STRING "Account service and model-hub proxy origin (scheme and host, no trailing slash)")
set(VRELL_PRODUCT_SITE_ORIGIN "https://www.velmora.example" CACHE STRING "Product site origin serving the update feed and release downloads (scheme and host, no trailing slash)")
set(VRELL_DOWNLOAD_ARTEFACT_SUFFIX "-linux-x86_64.tar.gz" CACHE STRING "What follows the version in a release download's file name")

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in ${CMAKE_BINARY_DIR}/generated/BuildSettings.h @ONLY)
