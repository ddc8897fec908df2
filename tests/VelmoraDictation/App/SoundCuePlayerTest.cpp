/*
 * Tests how wave data becomes playable samples and how named cues reach the sound output. Small
 * helpers assemble wave files byte by byte, so each case can break one property of an otherwise
 * valid file. The second test plays the compiled-in cues into an output that records each request
 * instead of sounding it.
 */
#include "App/SoundCuePlayer.h"
#include "Platform/SoundOutput.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace vrell {
namespace {

// Test double of the desktop's sound output: what it was given to play.
class RecordingSoundOutput final : public SoundOutput {
public:
    struct Played {
        std::size_t sampleCount = 0;
        int sampleRate = 0;
        double volume = 0;
    };

    void play(std::vector<std::int16_t> samples, int sampleRate, double volume) override
    {
        played->push_back({samples.size(), sampleRate, volume});
    }

    // Shared, so that a test can keep reading the record after the output itself has been moved
    // into a player.
    std::shared_ptr<std::vector<Played>> played = std::make_shared<std::vector<Played>>();
};

// Writes the lowest byte first: 1000 is 0x03E8, so two bytes come out as E8 03.
QByteArray littleEndian(quint32 value, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int index = 0; index < bytes; ++index)
        out[index] = char((value >> (8 * index)) & 0xff);
    return out;
}

// The size field counts the body without its padding, and an odd body is followed by one zero
// byte. The body `abc` therefore states size 3 but takes up 4 bytes.
QByteArray chunk(const QByteArray &id, const QByteArray &body)
{
    return id + littleEndian(quint32(body.size()), 4) + body + (body.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

// Builds a PCM file at 22050 Hz. For 16-bit mono the byte rate is 22050 * 1 * 16 / 8 = 44100 and
// each frame takes 2 bytes. `before` is placed between the format and data chunks.
QByteArray wave(int channels, int bits, const QByteArray &data, const QByteArray &before = {})
{
    const QByteArray format = littleEndian(1, 2) + littleEndian(quint32(channels), 2) + littleEndian(22050, 4)
        + littleEndian(quint32(22050 * channels * bits / 8), 4) + littleEndian(quint32(channels * bits / 8), 2)
        + littleEndian(quint32(bits), 2);
    const QByteArray body = "WAVE" + chunk("fmt ", format) + before + chunk("data", data);
    return "RIFF" + littleEndian(quint32(body.size()), 4) + body;
}

TEST(CueSounds, OnlyWholeSixteenBitMonoWavesGiveSamples)
{
    // As an unsigned 16-bit value, -1000 is 64536, or 0xFC18. Reading it back as -1000 shows that
    // the sign survives.
    const QByteArray samples = littleEndian(1000, 2) + littleEndian(quint16(-1000), 2) + littleEndian(7, 2);
    struct Case {
        const char *name;
        QByteArray bytes;
        std::size_t sampleCount;
    };
    // The same six bytes of data are used wherever there is a data chunk, so only the header or
    // the length decides. In the short case the chunk still states 6 bytes while 4 remain, and the
    // whole file is rejected rather than partly read. The AVI case gives its length of 12 because
    // the literal contains zero bytes.
    const Case cases[] = {
        {"16-bit mono", wave(1, 16, samples), 3},
        {"an odd-sized chunk before the data", wave(1, 16, samples, chunk("LIST", "abc")), 3},
        {"stereo", wave(2, 16, samples), 0},
        {"8-bit", wave(1, 8, samples), 0},
        {"data cut short", wave(1, 16, samples).chopped(2), 0},
        {"not a wave", QByteArray("RIFF\x04\x00\x00\x00AVI ", 12), 0},
        {"empty", QByteArray(), 0},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const CueSound sound = CueSound::fromWave(test.bytes);
        EXPECT_EQ(sound.samples.size(), test.sampleCount);
        // Rejected files have no samples, so indexing them would be out of range.
        if (test.sampleCount > 0) {
            EXPECT_EQ(sound.sampleRate, 22050);
            EXPECT_EQ(sound.samples[1], -1000);
        }
    }
}

// The compiled-in cues play at the volume asked; a name without a sound is ignored.
TEST(CueSounds, TheApplicationsCuesPlayOnTheOutput)
{
    auto output = std::make_unique<RecordingSoundOutput>();
    // Copied before the output is moved into the player and can no longer be reached from here.
    const auto played = output->played;
    ResourceSoundCuePlayer cues(std::move(output));
    cues.play(QStringLiteral("Tink"), 0.25);
    cues.play(QStringLiteral("Basso"), 1.0);
    cues.play(QStringLiteral("Ping"), 1.0);
    // Three requests give two plays, since one name has no sound. The record is read straight
    // away, so playing must reach the output before play() returns.
    ASSERT_EQ(played->size(), 2u);
    EXPECT_GT(played->at(0).sampleCount, 1000u);
    EXPECT_EQ(played->at(0).sampleRate, 44100);
    EXPECT_EQ(played->at(0).volume, 0.25);
    EXPECT_GT(played->at(1).sampleCount, 1000u);
}

} // namespace
} // namespace vrell
