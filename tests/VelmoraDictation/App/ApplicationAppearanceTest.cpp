#include "App/ApplicationAppearance.h"
#include "FakeDesktopAppearance.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Indicator/IndicatorSurface.h"
#include "UI/MeetingNotes/MeetingNotesSection.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using testing::FakeDesktopAppearance;

// The application follows the style the desktop asks of windows, from the
// start and as it changes: its palette, the brand tint and the recording
// indicator's plate; without a preference it keeps the palette it started
// with, the brand's colours added.
TEST(BrandAppearance, ThePaletteFollowsTheDesktopsColourScheme)
{
    QPalette starting = QApplication::style()->standardPalette();
    starting.setColor(QPalette::Window, QColor(0xF4, 0xEE, 0xE0));
    QApplication::setPalette(starting);
    FakeDesktopAppearance desktop(ColorScheme::dark);
    ApplicationAppearance appearance(desktop);

    DisplayAccessibilityOptions opaque;
    opaque.reduceTransparency = true;
    // The indicator's plate as its windows draw it under the application's palette.
    const auto plateLightness = [&opaque] {
        QImage image(80, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        IndicatorSurface::paint(painter, QRectF(0, 0, 80, 40), 12, opaque, QApplication::palette());
        painter.end();
        return image.pixelColor(40, 20).lightness();
    };

    const auto expectDark = [&] {
        const QPalette palette = QApplication::palette();
        EXPECT_TRUE(VelmoraBrand::isDark(palette));
        for (const QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text})
            EXPECT_EQ(palette.color(role), VelmoraBrand::darkPalette().color(role));
        EXPECT_EQ(palette.color(QPalette::Link), QColor::fromRgbF(0.76f, 0.66f, 1.0f));
        EXPECT_EQ(MeetingNotesSection::pageTint(VelmoraBrand::isDark(palette)), palette.color(QPalette::Link));
        EXPECT_LT(plateLightness(), 80);
    };
    expectDark();

    desktop.change(ColorScheme::light);
    EXPECT_FALSE(VelmoraBrand::isDark(QApplication::palette()));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              QApplication::style()->standardPalette().color(QPalette::Window));
    EXPECT_EQ(QApplication::palette().color(QPalette::Link), VelmoraBrand::accent());
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), VelmoraBrand::accent());
    EXPECT_GT(plateLightness(), 180);

    desktop.change(ColorScheme::dark);
    expectDark();

    desktop.change(ColorScheme::noPreference);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0xF4, 0xEE, 0xE0));
    EXPECT_EQ(QApplication::palette().color(QPalette::Link), VelmoraBrand::accent());
}

} // namespace
} // namespace vrell
