/*
 * Checks how AudioDevices turns the raw source list of an audio input into selectable microphones.
 * Each test fills a FakeAudioInput with sources and a default name, then asks for the list, for an
 * ID by name or for the default's ID.
 */
#include "Audio/AudioDevices.h"
#include "FakeAudioInput.h"

#include <gtest/gtest.h>

namespace vrell {
namespace {

AudioSourceInfo source(std::uint32_t index, const char *name, int channels = 1, bool monitor = false,
                       const char *description = "Microphone")
{
    return {index, QString::fromUtf8(name), QString::fromUtf8(description), channels, monitor};
}

TEST(AudioRecorderDevices, ListsMicrophonesInServerOrderAndSkipsUnusableSources)
{
    testing::FakeAudioInput input;
    // Three of the five sources drop out: a monitor, one without channels and one without a
    // description. The rest keep the order of the list, so index 4 stays ahead of index 2.
    input.sourceList = std::vector{
        source(4, "usb_mic"),
        source(1, "nul.monitor", 2, true),
        source(7, "silent", 0),
        source(9, "nameless", 1, false, ""),
        source(2, "builtin", 2, false, "Built-in Audio"),
    };
    const AudioDevices devices(input);

    const std::vector<AudioInputDevice> expected{{4, "usb_mic", "Microphone"}, {2, "builtin", "Built-in Audio"}};
    EXPECT_EQ(devices.inputDevices(), expected);
    EXPECT_EQ(devices.deviceID("builtin"), 2u);
    // A skipped source has no ID, even when asked for by its exact name.
    EXPECT_EQ(devices.deviceID("nul.monitor"), std::nullopt);
}

TEST(AudioRecorderDevices, UnreadableListIsEmpty)
{
    testing::FakeAudioInput input;
    input.sourceList = std::nullopt;
    // A default name is set, yet with no list to find it in, the default has no ID either.
    input.defaultSource = "usb_mic";
    const AudioDevices devices(input);
    EXPECT_TRUE(devices.inputDevices().empty());
    EXPECT_EQ(devices.defaultInputID(), std::nullopt);
}

TEST(AudioRecorderDevices, DefaultInputMustBeAListedMicrophone)
{
    struct Case {
        std::optional<QString> defaultSource;
        std::optional<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"usb_mic", 4u},
        {"nul.monitor", std::nullopt}, // a machine without a microphone must not record other audio
        {"unplugged", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &[defaultSource, expected] : cases) {
        testing::FakeAudioInput input;
        input.sourceList = std::vector{source(4, "usb_mic"), source(1, "nul.monitor", 2, true)};
        input.defaultSource = defaultSource;
        EXPECT_EQ(AudioDevices(input).defaultInputID(), expected) << defaultSource.value_or("none").toStdString();
    }
}

} // namespace
} // namespace vrell
