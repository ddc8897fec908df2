// What follows the dictation chord's release, in a headless KWin session with
// its desktop portals (run-in-headless-kwin): held dictations into a GTK and
// a Qt field, their words as late as a real engine's, each word there, and
// how soon after the release.
#include "FakeTranscriber.h"
#include "WaitForEvent.h"
#include "WaylandDictationRoad.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vrell::testing {
namespace {

using Toolkit = TextFieldWindow::Toolkit;

qint64 monotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The machine's load over the last minute, as /proc/loadavg tells it.
QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    return file.readAll().split(' ').value(0);
}

class WaylandReleaseRoad : public WaylandDictationRoad, public ::testing::WithParamInterface<Toolkit> { };

// Three held dictations, the chord let go of one key at a time as people
// do: each one's words are delivered into the field, after the ones before.
// The time from the first key let go of to the field holding the words is
// printed with the machine's load, never held to a bound: speed is for the
// figure's reader (and the benchmarks) to judge.
TEST_P(WaylandReleaseRoad, EachHeldDictationsWordsArriveInTheField)
{
    const Toolkit toolkit = GetParam();
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->takes = realEngineTakes;
    auto &dictation = makeController(transcriber);
    TextFieldWindow field(QStringLiteral("Target"), TextFieldWindow::Accessible::yes, TextFieldWindow::Size::natural,
                          toolkit);
    ASSERT_TRUE(field.waitUntilFocused());
    ASSERT_TRUE(listen());

    // How many recordings the engine had been given as each commit came.
    QList<qsizetype> transcribedAtCommits;
    QObject::connect(&dictation.hotkeyManager(), &HotkeyManager::actionTriggered, [&](HotkeyAction action) {
        if (action == HotkeyAction::Commit)
            transcribedAtCommits.append(transcriber->transcribedSampleCounts.size());
    });
    std::vector<double> milliseconds;
    QString expected;
    for (const QString &words : {QStringLiteral("one."), QStringLiteral("two."), QStringLiteral("three.")}) {
        transcriber->result.text = words;
        expected += words;
        press({leftControl, leftAlt, keyD});
        ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::recording(); }));
        ASSERT_TRUE(speakTheSentence());
        const qint64 releasedAt = monotonicNanoseconds();
        std::future<bool> played = playKeys({{keyD, false}, {leftAlt, false}, {leftControl, false}});
        ASSERT_TRUE(waitForEventPromptly([&] { return field.heldSince(expected).has_value(); }))
            << field.lastText().toStdString();
        EXPECT_TRUE(played.get());
        milliseconds.push_back(double(*field.heldSince(expected) - releasedAt) / 1e6);
        ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));
        EXPECT_FALSE(dictation.lastDeliveryNeedsCopy()) << words.toStdString();
    }

    std::vector<double> sorted = milliseconds;
    std::sort(sorted.begin(), sorted.end());
    std::printf("key-up to text in a %s field: %.0f, %.0f, %.0f ms (median %.0f ms) at load %s on %d cores\n",
                toolkit == Toolkit::qt ? "Qt" : "GTK", milliseconds[0], milliseconds[1], milliseconds[2], sorted[1],
                loadAverage().constData(), QThread::idealThreadCount());
    EXPECT_EQ(field.lastText().toStdString(), expected.toStdString());
    // The engine began as the key came up, while its release waited for an Escape.
    EXPECT_EQ(transcribedAtCommits, QList<qsizetype>({1, 2, 3}));
    EXPECT_FALSE(dictation.statusMessage());
    EXPECT_FALSE(sawError);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, WaylandReleaseRoad, ::testing::Values(Toolkit::gtk, Toolkit::qt),
                         [](const ::testing::TestParamInfo<Toolkit> &info) {
                             return std::string(info.param == Toolkit::qt ? "Qt" : "Gtk");
                         });

} // namespace
} // namespace vrell::testing
