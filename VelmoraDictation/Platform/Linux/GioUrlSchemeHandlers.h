#pragma once

#include "Platform/UrlSchemeHandlers.h"

namespace vrell {

// Asks GIO, which reads the desktop entries and the user's and system's
// default applications the freedesktop way.
class GioUrlSchemeHandlers final : public UrlSchemeHandlers {
public:
    bool hasHandler(const QString &scheme) const override;
};

} // namespace vrell
