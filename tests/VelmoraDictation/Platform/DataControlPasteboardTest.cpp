// The data-control clipboard on a real Wayland compositor (a headless KWin
// session): the process answers other applications' pastes itself, so one
// that stops reading early must cost only its own transfer, and tells whose
// text each paste was handed.
#include "Platform/Linux/DataControlPasteboard.h"
#include "Platform/Linux/WindowActivations.h"
#include "WaitForEvent.h"

#include <QFile>
#include <QObject>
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

// Each paste of the clipboard is told with the change count of the text it
// was handed; a paste of the primary selection is not a paste of the clipboard.
TEST(DataControlPasteboard, EachPasteIsToldWithTheChangeCountOfTheTextItWasHanded)
{
    DataControlPasteboard pasteboard;
    ASSERT_TRUE(pasteboard.isAvailable());
    QObject context;
    QList<qint64> handed;
    pasteboard.observeTransfers(&context, [&](qint64 changeCount) { handed.append(changeCount); });
    ASSERT_TRUE(pasteboard.setPlainText(QStringLiteral("first")));
    const qint64 first = pasteboard.changeCount();
    pasteboard.setPrimarySelection(QStringLiteral("selected"));
    EXPECT_EQ(readBy(QStringLiteral("wl-paste --primary --no-newline")), QByteArray("selected"));
    EXPECT_EQ(readBy(QStringLiteral("wl-paste --no-newline")), QByteArray("first"));
    ASSERT_TRUE(waitForEvent([&] { return !handed.isEmpty(); }));
    ASSERT_TRUE(pasteboard.setPlainText(QStringLiteral("second")));
    EXPECT_GT(pasteboard.changeCount(), first);
    EXPECT_EQ(readBy(QStringLiteral("wl-paste --no-newline")), QByteArray("second"));
    ASSERT_TRUE(waitForEvent([&] { return handed.size() >= 2; }));
    EXPECT_EQ(handed, (QList<qint64>{first, pasteboard.changeCount()}));
}

// A paste for the window active is handed over until the compositor has made
// another window active since the main thread last heard; asked for after
// that, it is handed nothing and told to nobody, on the clipboard and on the
// primary selection. Other text on the clipboard is handed to every paste.
TEST(DataControlPasteboard, APasteForTheWindowActiveIsHandedNothingOnceAnotherWasMadeActive)
{
    WindowActivations activations;
    DataControlPasteboard pasteboard;
    ASSERT_TRUE(pasteboard.isAvailable());
    pasteboard.followWindowActivations(activations);
    QObject context;
    QList<qint64> handed;
    pasteboard.observeTransfers(&context, [&](qint64 changeCount) { handed.append(changeCount); });
    const auto pasted = [] { return readBy(QStringLiteral("wl-paste --no-newline")); };

    ASSERT_TRUE(pasteboard.setPlainTextForActiveWindow(QStringLiteral("dictated")));
    const qint64 dictated = pasteboard.changeCount();
    EXPECT_EQ(pasted(), QByteArray("dictated"));
    ASSERT_TRUE(waitForEvent([&] { return !handed.isEmpty(); }));
    activations.countArrival();
    EXPECT_EQ(pasted(), QByteArray());
    // Heard of, the switch is where the next paste is meant for.
    activations.countHeard();
    ASSERT_TRUE(pasteboard.setPlainTextForActiveWindow(QStringLiteral("again")));
    const qint64 again = pasteboard.changeCount();
    EXPECT_EQ(pasted(), QByteArray("again"));
    ASSERT_TRUE(waitForEvent([&] { return handed.size() >= 2; }));

    ASSERT_TRUE(pasteboard.setPlainText(QStringLiteral("copied")));
    activations.countArrival();
    EXPECT_EQ(pasted(), QByteArray("copied"));
    ASSERT_TRUE(waitForEvent([&] { return handed.size() >= 3; }));
    EXPECT_EQ(handed, (QList<qint64>{dictated, again, pasteboard.changeCount()}));

    // A terminal's paste of the primary selection alike.
    activations.countHeard();
    pasteboard.setPrimarySelectionForActiveWindow(QStringLiteral("selected"));
    EXPECT_EQ(readBy(QStringLiteral("wl-paste --primary --no-newline")), QByteArray("selected"));
    activations.countArrival();
    EXPECT_EQ(readBy(QStringLiteral("wl-paste --primary --no-newline")), QByteArray());
}

} // namespace
} // namespace vrell
