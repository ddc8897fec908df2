#pragma once

#include "Platform/AudioProcessList.h"

#include <pulse/proplist.h>

namespace vrell::PulseClientProperties {

// The process a stream comes from, as its client's properties name it: any
// client may set them to anything. Neither running flag is set.
AudioProcess processOf(const pa_proplist *properties);

} // namespace vrell::PulseClientProperties
