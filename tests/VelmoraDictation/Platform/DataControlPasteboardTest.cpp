// The data-control clipboard on a real Wayland compositor (a headless KWin
// session): the process answers other applications' pastes itself, so one
// that stops reading early must cost only its own transfer.
#include "Platform/Linux/DataControlPasteboard.h"
#include "WaitForEvent.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using testing::waitForEvent;

// What another application reads of the clipboard through `command`. It
// writes to a file: this process, which answers for the clipboard, is not
// reading a pipe while it writes the clipboard's bytes.
QByteArray readBy(const QString &command)
{
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("pasted"));
    QProcess reader;
    reader.setStandardOutputFile(output);
    reader.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    if (!waitForEvent([&] { return reader.state() == QProcess::NotRunning; }))
        return {};
    QFile pasted(output);
    return pasted.open(QIODevice::ReadOnly) ? pasted.readAll() : QByteArray();
}

TEST(DataControlPasteboard, AReaderThatStopsEarlyEndsOnlyItsTransfer)
{
    DataControlPasteboard pasteboard;
    ASSERT_TRUE(pasteboard.isAvailable());
    // Far more than a pipe holds, so the writer meets the closed end.
    const QString large(4 * 1024 * 1024, u'x');
    ASSERT_TRUE(pasteboard.setPlainText(large));
    EXPECT_EQ(readBy(QStringLiteral("wl-paste --no-newline | head -c 1")), QByteArray("x"));
    EXPECT_EQ(readBy(QStringLiteral("wl-paste --no-newline")).size(), large.size());
}

} // namespace
} // namespace vrell
