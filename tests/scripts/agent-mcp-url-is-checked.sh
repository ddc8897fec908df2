#!/bin/sh
# The configuration accepts only "https://<host>/mcp" as the hosted MCP
# endpoint the coding agents' entries point at.
set -eu
source_root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'include("%s/cmake/AgentMcpUrl.cmake")\nvrell_check_agent_mcp_url("${URL}")\n' "$source_root" > "$work/check.cmake"

failed=0
expect() {
    if cmake -DURL="$2" -P "$work/check.cmake" >/dev/null 2>&1; then got=accepted; else got=refused; fi
    if [ "$got" != "$1" ]; then
        echo "FAIL: $2: expected $1, got $got" >&2
        failed=1
    fi
}
expect accepted "https://mcp.velmora.example/mcp"
expect accepted "https://agents.velmora.com/mcp"
expect refused "http://mcp.velmora.example/mcp"
expect refused "https://mcp.velmora.example:8443/mcp"
expect refused "https://user@mcp.velmora.example/mcp"
expect refused "https://mcp.velmora.example/mcp/"
expect refused "https://mcp.velmora.example/mcp?workspace=w"
expect refused "https://mcp.velmora.example/mcp#top"
expect refused "https://mcp.velmora.example/other"
expect refused "https://MCP.velmora.example/mcp"
expect refused ""
exit $failed
