#pragma once

#include "ColourContrast.h"
#include "UI/Brand/FocusIndicator.h"
#include "UI/Brand/FocusRing.h"
#include "WaitScale.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QScrollArea>
#include <QStringList>
#include <QStyle>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <gmock/gmock.h>
#include <string>
#include <vector>

namespace vrell::testing {

// A palette of dark appearance, as a desktop's dark style gives one.
inline QPalette darkPalette()
{
    QPalette palette;
    const auto set = [&palette](QPalette::ColorRole role, const QColor &active, const QColor &disabled) {
        palette.setColor(QPalette::Active, role, active);
        palette.setColor(QPalette::Inactive, role, active);
        palette.setColor(QPalette::Disabled, role, disabled);
    };
    const QColor text(0xe6, 0xe6, 0xe6);
    const QColor dimmed(0x80, 0x80, 0x80);
    set(QPalette::Window, QColor(0x2a, 0x2a, 0x2a), QColor(0x2a, 0x2a, 0x2a));
    set(QPalette::WindowText, text, dimmed);
    set(QPalette::Base, QColor(0x1e, 0x1e, 0x1e), QColor(0x26, 0x26, 0x26));
    set(QPalette::AlternateBase, QColor(0x32, 0x32, 0x32), QColor(0x32, 0x32, 0x32));
    set(QPalette::Text, text, dimmed);
    set(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a), dimmed);
    set(QPalette::Button, QColor(0x3a, 0x3a, 0x3a), QColor(0x30, 0x30, 0x30));
    set(QPalette::ButtonText, text, dimmed);
    set(QPalette::BrightText, Qt::white, Qt::white);
    set(QPalette::Light, QColor(0x50, 0x50, 0x50), QColor(0x50, 0x50, 0x50));
    set(QPalette::Midlight, QColor(0x44, 0x44, 0x44), QColor(0x44, 0x44, 0x44));
    set(QPalette::Mid, QColor(0x5c, 0x5c, 0x5c), QColor(0x5c, 0x5c, 0x5c));
    set(QPalette::Dark, QColor(0x18, 0x18, 0x18), QColor(0x18, 0x18, 0x18));
    set(QPalette::Shadow, Qt::black, Qt::black);
    set(QPalette::Highlight, QColor(0x69, 0x3d, 0xef), QColor(0x40, 0x40, 0x40));
    set(QPalette::HighlightedText, Qt::white, dimmed);
    set(QPalette::Link, QColor(0xa5, 0x8c, 0xff), dimmed);
    set(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3a), QColor(0x3a, 0x3a, 0x3a));
    set(QPalette::ToolTipText, text, text);
    return palette;
}

// The application's palette for a scope: views built inside it draw in it.
class ScopedApplicationPalette {
public:
    explicit ScopedApplicationPalette(const QPalette &palette)
        : m_before(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~ScopedApplicationPalette() { QApplication::setPalette(m_before); }
    ScopedApplicationPalette(const ScopedApplicationPalette &) = delete;
    ScopedApplicationPalette &operator=(const ScopedApplicationPalette &) = delete;

private:
    QPalette m_before;
};

// The light and the dark appearance, named for a test's trace.
struct Appearance {
    const char *name;
    QPalette palette;
};
inline QList<Appearance> appearances()
{
    return {{"light", QApplication::style()->standardPalette()}, {"dark", darkPalette()}};
}

// The controls of `window` that Tab stops at, in widget order.
inline QList<QWidget *> tabStops(const QWidget &window)
{
    QList<QWidget *> stops;
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy() && !widget->isWindow()
            && widget->isVisibleTo(&window) && widget->isEnabled())
            stops.append(widget);
    }
    return stops;
}

// How a control reads in a test's message.
inline QString controlName(const QWidget &control)
{
    if (!control.accessibleName().isEmpty())
        return control.accessibleName();
    if (const auto *button = qobject_cast<const QAbstractButton *>(&control); button && !button->text().isEmpty())
        return button->text();
    if (!control.objectName().isEmpty())
        return control.objectName();
    return QString::fromLatin1(control.metaObject()->className());
}

// The Tab stops of the shown, active `window` that draw no focus ring, or
// one that does not read against the control it surrounds, when the
// keyboard gives them focus: each is drawn once without focus and once with
// it, and around it (or the box that hands it its focus) at least a side's
// worth of pixels must turn to the ring's colour, which must stand out from
// the control's own fill (the colour covering most of it) and from what it
// covers.
inline std::vector<std::string> controlsWithoutVisibleFocus(QWidget &window)
{
    std::vector<std::string> invisible;
    // Pages replaced by the last change are gone by the next turn of the loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget *control : tabStops(window)) {
        // Scrolled as far as focus by a key scrolls it, so that both
        // drawings show it in one place.
        QWidget *ringed = FocusIndicator::ringTarget(control);
        for (QWidget *parent = ringed->parentWidget(); parent; parent = parent->parentWidget()) {
            if (auto *scroll = qobject_cast<QScrollArea *>(parent))
                scroll->ensureWidgetVisible(ringed);
        }
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
        QApplication::processEvents();
        const QImage before = window.grab().toImage();
        // As a key gives it focus (a mnemonic: a Tab would go to the
        // checked button of the control's group).
        control->setFocus(Qt::ShortcutFocusReason);
        QApplication::processEvents();
        const QImage after = window.grab().toImage();
        const QColor ring = FocusRing::colour(FocusRing::clipArea(*ringed)->palette());
        const QRect own = QRect(ringed->mapTo(&window, QPoint(0, 0)), ringed->size()).intersected(after.rect());
        const QRect around = own.adjusted(-FocusRing::reach, -FocusRing::reach, FocusRing::reach, FocusRing::reach)
                                 .intersected(after.rect());
        int ringPixels = 0;
        for (int y = around.top(); y <= around.bottom(); ++y) {
            for (int x = around.left(); x <= around.right(); ++x) {
                if (after.pixel(x, y) == ring.rgb() && after.pixel(x, y) != before.pixel(x, y)
                    && contrastRatio(ring, QColor::fromRgb(before.pixel(x, y))) >= 1.5)
                    ++ringPixels;
            }
        }
        const double onFill = contrastRatio(ring, dominantColour(before.copy(own)));
        const int needed = std::min(16, std::max(4, std::min(control->width(), control->height())));
        if (!control->hasFocus() || ringPixels < needed)
            invisible.push_back(controlName(*control).toStdString());
        else if (onFill < 1.5)
            invisible.push_back(controlName(*control).toStdString() + " (a ring of its own fill's colour)");
    }
    return invisible;
}

// The Tab stop before `control` in its window's focus order.
inline QWidget *tabStopBefore(QWidget &control)
{
    for (QWidget *widget = control.previousInFocusChain(); widget && widget != &control;
         widget = widget->previousInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy() && widget->isVisible()
            && widget->isEnabled())
            return widget;
    }
    return nullptr;
}

// Shows `window` and waits until it is the active window, as focus needs.
inline bool showActive(QWidget &window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window, vrell::testing::scaledMilliseconds(5000));
}

} // namespace vrell::testing
