#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace vrell {

// The desktop's accessibility display preferences, and whether windows can
// be translucent at all.
struct DisplayAccessibilityOptions {
    bool reduceTransparency = false;
    bool increaseContrast = false;
    bool reduceMotion = false;
    // Without a compositing manager a translucent window shows garbage
    // behind it, so plates are drawn opaque.
    bool compositorRunning = true;

    friend bool operator==(const DisplayAccessibilityOptions &, const DisplayAccessibilityOptions &) = default;
};

enum class AnnouncementPriority { low, medium, high };

// Main thread only; `changed` tells when the desktop's preferences change.
class DisplayAccessibility : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual DisplayAccessibilityOptions options() const = 0;
    // Asks a running screen reader to speak `text` on behalf of `window`.
    virtual void announce(QWidget *window, const QString &text, AnnouncementPriority priority) = 0;

signals:
    void changed();
};

} // namespace vrell
