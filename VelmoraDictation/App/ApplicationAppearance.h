#pragma once

#include "Platform/DesktopAppearance.h"

#include <QObject>
#include <QPalette>

namespace vrell {

// Keeps the application's palette in the appearance the desktop asks of
// windows, as it changes: the brand's dark palette when it prefers dark, the
// style's light palette when it prefers light, and without a preference the
// palette the application started with; the brand's colours in each. Qt of
// this generation follows no such preference by itself. Main thread only.
class ApplicationAppearance final : public QObject {
    Q_OBJECT

public:
    // Applies the desktop's present choice at once.
    explicit ApplicationAppearance(DesktopAppearance &desktop, QObject *parent = nullptr);

    // The palette for `scheme`, given the one the application started with.
    static QPalette paletteFor(ColorScheme scheme, const QPalette &startingPalette);

private:
    void apply();

    DesktopAppearance &m_desktop;
    QPalette m_startingPalette;
};

} // namespace vrell
