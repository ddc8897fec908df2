#include "OwnWindows.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

namespace vrell {

namespace {

// A window that takes no focus, or a floating panel kept above the others
// (the indicator, which takes the keys of a locked dictation), is never where
// the user types, even where the platform reports it focused without a
// desktop to ask.
QWindow *focusedWindow()
{
    QWindow *window = QGuiApplication::focusWindow();
    if (!window)
        return nullptr;
    const Qt::WindowFlags flags = window->flags();
    const bool floatingPanel = window->type() == Qt::Tool && flags.testFlag(Qt::WindowStaysOnTopHint);
    return flags.testFlag(Qt::WindowDoesNotAcceptFocus) || floatingPanel ? nullptr : window;
}

std::optional<TextRange> selectedRange(QAccessibleInterface &accessible)
{
    QAccessibleTextInterface *text = accessible.textInterface();
    if (!text)
        return std::nullopt;
    if (text->selectionCount() > 0) {
        int start = 0, end = 0;
        text->selection(0, &start, &end);
        return TextRange{start, end - start};
    }
    return TextRange{text->cursorPosition(), 0};
}

} // namespace

bool OwnWindows::isOwnProcess(qint32 processIdentifier)
{
    return processIdentifier == qint32(QCoreApplication::applicationPid());
}

std::optional<FrontmostApplication> OwnWindows::frontmostApplication() const
{
    if (!focusedWindow())
        return std::nullopt;
    return FrontmostApplication{qint32(QCoreApplication::applicationPid()), QCoreApplication::applicationName()};
}

std::optional<FocusedElement> OwnWindows::focusedElement(qint32 processIdentifier) const
{
    if (!isOwnProcess(processIdentifier) || !focusedWindow())
        return std::nullopt;
    QObject *focused = QGuiApplication::focusObject();
    QAccessibleInterface *accessible = focused ? QAccessible::queryAccessibleInterface(focused) : nullptr;
    if (!accessible)
        return std::nullopt;
    // The path our bridge gives the element on the bus; the bus name would
    // only repeat that it is ours.
    const AccessibleElement element{
        QString(), QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(QAccessible::uniqueId(accessible))};
    return FocusedElement{element, selectedRange(*accessible)};
}

} // namespace vrell
