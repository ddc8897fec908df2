#pragma once

#include <QString>
#include <optional>

namespace vrell {

// The application whose window has focus.
struct FrontmostApplication {
    qint32 processIdentifier = 0;
    // The window's class name (the second WM_CLASS string), e.g. "XTerm".
    QString windowClass;

    friend bool operator==(const FrontmostApplication &, const FrontmostApplication &) = default;
};

class Workspace {
public:
    virtual ~Workspace() = default;
    virtual std::optional<FrontmostApplication> frontmostApplication() const = 0;
};

} // namespace vrell
