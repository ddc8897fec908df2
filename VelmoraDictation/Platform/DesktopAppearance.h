#pragma once

#include <QObject>

namespace vrell {

// The style the desktop asks applications' windows to take.
enum class ColorScheme { noPreference, dark, light };

// The desktop's preferred colour scheme for windows (not that of its panels,
// which may differ). Main thread only; `changed` tells when it changes.
class DesktopAppearance : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual ColorScheme colorScheme() const = 0;

signals:
    void changed();
};

} // namespace vrell
