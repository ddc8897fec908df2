#pragma once

#include <QString>

namespace vrell {

// Which applications the desktop opens links of a scheme with: an
// application that registered for its own scheme is installed.
class UrlSchemeHandlers {
public:
    virtual ~UrlSchemeHandlers() = default;

    // Whether some installed application opens links of `scheme`.
    virtual bool hasHandler(const QString &scheme) const = 0;
};

} // namespace vrell
