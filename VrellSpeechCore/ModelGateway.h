#pragma once

#include <QString>

// Points every model download of the speech engines at the maker's model-hub
// proxy. The engines and the hub client read "HF_ENDPOINT".
namespace vrell::ModelGateway {

// The API origin followed by "/api/local-models/hub".
QString endpoint();

// Sets "HF_ENDPOINT" to endpoint(), once per process; later calls return at
// once. Call it on the main thread before other threads start; it leaves
// "HF_HUB_OFFLINE" alone.
void configure();

} // namespace vrell::ModelGateway
