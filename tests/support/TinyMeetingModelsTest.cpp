/*
 * Points a test at a private model cache and a loopback hub, then fills that cache at the paths
 * the application's own helpers return, so lookups there find the tiny models.
 */
#include "TinyMeetingModelsTest.h"

#include "MeetingTranscription/MeetingLocalSpeech.h"
#include "ModelDirectories.h"
#include "ModelGateway.h"
#include "ModelRepositories.h"

#include <QDir>

namespace vrell::testing {

void TinyMeetingModelsTest::SetUp()
{
    StateDirectoryTest::SetUp();
    // Kept ahead of the calls below, before the hub becomes the endpoint.
    environment.preserve("HF_ENDPOINT");
    environment.preserve("HF_HUB_OFFLINE");
    ModelGateway::configure();
    hub.useAsEndpoint();
}

void TinyMeetingModelsTest::placeRecogniser(unsigned seed)
{
    TinyModels::place(
        QDir(ModelDirectories::parakeet()).filePath(QString::fromUtf8(ModelRepositories::parakeetModelFile)),
        TinyModels::parakeet(seed));
}

void TinyMeetingModelsTest::placeDetector(const QByteArray &bytes)
{
    TinyModels::place(MeetingLocalSpeech::voiceActivityModelPath(), bytes);
}

} // namespace vrell::testing
