/*
 * Checks that the sounds built into the program are wave files with content, and that a dictation
 * phase prints and compares as expected.
 */
#include "Dictation/DictationPhase.h"

#include <QFile>

#include <gtest/gtest.h>

namespace vrell {
namespace {

TEST(DictationCues, TheCueSoundsAreCompiledInAsWaveFiles)
{
    for (const char *name : {"Tink", "Basso"}) {
        QFile sound(QStringLiteral(":/sounds/%1.wav").arg(QLatin1String(name)));
        ASSERT_TRUE(sound.open(QIODevice::ReadOnly)) << name;
        const QByteArray bytes = sound.readAll();
        EXPECT_TRUE(bytes.startsWith("RIFF")) << name;
        // Bytes 4 to 7 hold a size and are skipped: the form type starts at byte 8 and the first
        // chunk's name at byte 12.
        EXPECT_EQ(bytes.mid(8, 8), QByteArray("WAVEfmt ")) << name;
        EXPECT_GT(bytes.size(), 4000) << name;
    }
}

TEST(DictationPhaseText, CaseNamesAndTheQuotedErrorMessage)
{
    EXPECT_EQ(DictationPhase::idle().text(), QStringLiteral("idle"));
    EXPECT_EQ(DictationPhase::recording().text(), QStringLiteral("recording"));
    EXPECT_EQ(DictationPhase::transcribing().text(), QStringLiteral("transcribing"));
    EXPECT_EQ(DictationPhase::error(QStringLiteral("No mic")).text(), QStringLiteral("error(\"No mic\")"));
    // Equality takes in the message, so errors with different texts are different phases.
    EXPECT_EQ(DictationPhase::error(QStringLiteral("a")), DictationPhase::error(QStringLiteral("a")));
    EXPECT_NE(DictationPhase::error(QStringLiteral("a")), DictationPhase::error(QStringLiteral("b")));
}

} // namespace
} // namespace vrell
