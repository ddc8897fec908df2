# Settings fixed at build time. The origins are placeholders under the reserved
# .example domain; a release build sets the maker's real ones.
set(VRELL_APP_IDENTIFIER "com.velmora.dictation" CACHE STRING "Reverse-DNS application identifier")
set(VRELL_API_ORIGIN "https://api.velmora.example" CACHE STRING "Account service and model-hub proxy origin (scheme and host, no trailing slash)")
set(VRELL_PRODUCT_SITE_ORIGIN "https://www.velmora.example" CACHE STRING "Product site origin serving the update feed and release downloads (scheme and host, no trailing slash)")
set(VRELL_DOWNLOAD_ARTEFACT_SUFFIX "-linux-x86_64.tar.gz" CACHE STRING "What follows the version in a release download's file name")
set(VRELL_WEB_ORIGIN "https://app.velmora.example" CACHE STRING "Account service web-app origin, sent as the Origin header")
set(VRELL_SIGN_IN_HOSTS "app.velmora.example;accounts.velmora.example;login.velmora.example" CACHE STRING "The three hosts the browser sign-in page may be served from")
set(VRELL_PRODUCT_IDENTIFIER "com.velmora.vrell" CACHE STRING "Reverse-DNS product identifier; prefixes the keychain service")
set(VRELL_OSMET_IDENTIFIER "com.velmora.osmet" CACHE STRING "Reverse-DNS identifier of the companion recording application")
set(VRELL_OSMET_EXECUTABLE "" CACHE STRING "Installed path of the companion's bridge helper, root-owned; empty refuses every bridge peer")
set(VRELL_OSMET_EXECUTABLE_SHA256 "" CACHE STRING "SHA-256 (hex) of the companion's bridge helper executable")
set(VRELL_AGENT_MCP_URL "https://mcp.velmora.example/mcp" CACHE STRING "Hosted MCP endpoint written into the coding agents' configuration (https, host, the path /mcp)")
set(VRELL_SUPPORT_EMAIL "support@velmora.example" CACHE STRING "Support address shown on the sign-in page")
# Not a setting: the desktop entries and the windows' class follow it.
set(VRELL_EXECUTABLE_NAME velmora-vrell)
list(LENGTH VRELL_SIGN_IN_HOSTS vrell_sign_in_host_count)
if(NOT vrell_sign_in_host_count EQUAL 3)
  message(FATAL_ERROR "VRELL_SIGN_IN_HOSTS must name exactly three hosts")
endif()
# The agents' entries name this endpoint and recognise entries by its host:
# nothing but the scheme, a host and "/mcp".
if(NOT VRELL_AGENT_MCP_URL MATCHES "^https://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?/mcp$")
  message(FATAL_ERROR "VRELL_AGENT_MCP_URL must be https://<host>/mcp without port, user, query or fragment")
endif()
list(GET VRELL_SIGN_IN_HOSTS 0 VRELL_SIGN_IN_HOST_1)
list(GET VRELL_SIGN_IN_HOSTS 1 VRELL_SIGN_IN_HOST_2)
list(GET VRELL_SIGN_IN_HOSTS 2 VRELL_SIGN_IN_HOST_3)

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in ${CMAKE_BINARY_DIR}/generated/BuildSettings.h @ONLY)
