# vrell_check_agent_mcp_url(<url>): stops the configuration unless the hosted
# MCP endpoint is "https://", a lower-case host and "/mcp", nothing else. The
# agents' entries name it, and entries are recognised by its exact host.
function(vrell_check_agent_mcp_url url)
  if(NOT url MATCHES "^https://[a-z0-9]([a-z0-9.-]*[a-z0-9])?/mcp$")
    message(FATAL_ERROR "VRELL_AGENT_MCP_URL must be https://<lower-case host>/mcp without port, user, query or "
                        "fragment; it is \"${url}\"")
  endif()
endfunction()
