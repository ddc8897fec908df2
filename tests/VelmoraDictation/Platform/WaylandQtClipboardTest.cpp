// Qt's clipboard on a real Wayland compositor (a headless KWin session): Qt
// reports text as set while other applications keep the old contents unless
// one of our windows has focus, so without one the text is refused.
#include "Platform/Linux/ClipboardPasteboard.h"
#include "WaitForEvent.h"

#include <QGuiApplication>
#include <QProcess>
#include <QWidget>
#include <gtest/gtest.h>

#include <optional>

namespace vrell {
namespace {

using testing::waitForEvent;

// What another application pastes.
std::optional<QString> pastedText()
{
    QProcess paste;
    paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
    // Our own process may answer for the clipboard: keep its loop running.
    if (!waitForEvent([&] { return paste.state() == QProcess::NotRunning; }) || paste.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(paste.readAllStandardOutput());
}

TEST(WaylandQtClipboard, TextIsRefusedWithoutAFocusedWindowAndTakenWithOne)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
    QProcess copy;
    // Its server stays behind holding the clipboard: no pipes to wait on.
    copy.setStandardOutputFile(QProcess::nullDevice());
    copy.setStandardErrorFile(QProcess::nullDevice());
    copy.start(QStringLiteral("wl-copy"), {QStringLiteral("user clipboard")});
    ASSERT_TRUE(waitForEvent([&] { return copy.state() == QProcess::NotRunning; }));
    ASSERT_EQ(copy.exitCode(), 0);
    ASSERT_TRUE(waitForEvent([] { return pastedText() == QStringLiteral("user clipboard"); }));

    ClipboardPasteboard pasteboard(*QGuiApplication::clipboard());
    EXPECT_FALSE(pasteboard.setPlainText(QStringLiteral("dictated text")));
    EXPECT_EQ(pastedText(), QStringLiteral("user clipboard"));

    // Drawn, so the compositor maps it and gives it focus.
    QWidget window;
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitForEvent([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }));
    EXPECT_TRUE(pasteboard.setPlainText(QStringLiteral("dictated text")));
    EXPECT_TRUE(waitForEvent([] { return pastedText() == QStringLiteral("dictated text"); }));
}

} // namespace
} // namespace vrell
