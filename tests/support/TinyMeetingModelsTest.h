#pragma once

#include "LoopbackModelHub.h"
#include "ScopedEnvironment.h"
#include "StateDirectoryTest.h"
#include "TinyModels.h"

#include <QByteArray>

namespace vrell::testing {

// A private state directory whose model cache takes the tiny meeting speech
// models, with the model gateway configured and a model hub on the loopback
// interface as its endpoint, so that nothing is fetched from elsewhere.
class TinyMeetingModelsTest : public StateDirectoryTest {
protected:
    void SetUp() override;

    // The tiny recogniser where the meeting engine looks for its model.
    static void placeRecogniser(unsigned seed = 42);
    // `bytes` where the meeting engine looks for its voice-activity model,
    // recorded as the hub's listing would have them.
    static void placeDetector(const QByteArray &bytes = TinyModels::sileroVoiceActivity());

    ScopedEnvironment environment;
    LoopbackModelHub hub;
};

} // namespace vrell::testing
