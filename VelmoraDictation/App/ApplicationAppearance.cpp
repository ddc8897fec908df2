/*
 * Maps the desktop's colour scheme to the application-wide palette, once at construction and again
 * on each change signal.
 */
#include "ApplicationAppearance.h"

#include "UI/Brand/VelmoraBrand.h"

#include <QApplication>
#include <QStyle>

namespace vrell {

ApplicationAppearance::ApplicationAppearance(DesktopAppearance &desktop, QObject *parent)
    : QObject(parent)
    , m_desktop(desktop)
    , m_startingPalette(QApplication::palette())
{
    // The starting palette is captured before this first apply() replaces it, so losing the
    // preference later can restore it.
    connect(&m_desktop, &DesktopAppearance::changed, this, &ApplicationAppearance::apply);
    apply();
}

QPalette ApplicationAppearance::paletteFor(ColorScheme scheme, const QPalette &startingPalette)
{
    switch (scheme) {
    case ColorScheme::dark:
        return VelmoraBrand::darkPalette();
    case ColorScheme::light:
        // Asks the style, since the application's current palette may be the dark one set earlier.
        return VelmoraBrand::withBrandColours(QApplication::style()->standardPalette());
    case ColorScheme::noPreference:
        break;
    }
    return VelmoraBrand::withBrandColours(startingPalette);
}

void ApplicationAppearance::apply()
{
    VelmoraBrand::setApplicationPalette(paletteFor(m_desktop.colorScheme(), m_startingPalette));
}

} // namespace vrell
