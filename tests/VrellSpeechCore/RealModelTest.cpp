/*
 * Runs a synthesised spoken clip through Parakeet and Whisper models taken from disk and looks for
 * "hello" in the recognised text. Both tests follow the same path: put the model where the engine
 * expects it in a temporary folder, prepare the engine, then transcribe the clip. The model file
 * and the speech tools are optional, and a test that lacks either is skipped rather than failed.
 */
#include "EngineTestSupport.h"
#include "ModelRepositories.h"
#include "ParakeetTranscriber.h"
#include "WhisperModelCache.h"
#include "WhisperTranscriber.h"

#include <QDir>
#include <QFile>

using namespace vrell;
using namespace vrell::testing;

// Runs a real model when one is named in the environment; skipped otherwise.

TEST(ParakeetRealModel, TranscribesSpeech)
{
    const QString model = qEnvironmentVariable("VRELL_PARAKEET_MODEL");
    if (model.isEmpty())
        GTEST_SKIP() << "set VRELL_PARAKEET_MODEL to a Parakeet ggml file";
    QTemporaryDir folder;
    // Linking spares a copy of a large file, and clearing the temporary folder removes only the
    // link.
    ASSERT_TRUE(QFile::link(model, QDir(folder.path()).filePath(ModelRepositories::parakeetModelFile)));
    const QString wav = spokenWav(folder.path());
    if (wav.isEmpty())
        GTEST_SKIP() << "espeak-ng and sox are needed";
    auto transcriber = std::make_shared<ParakeetTranscriber>(folder.path(), false);
    runBlocking(transcriber->prepare({}));
    const Transcription transcription = runBlocking(transcriber->transcribeFile(wav));
    EXPECT_TRUE(transcription.text.contains("hello", Qt::CaseInsensitive)) << transcription.text.toStdString();
    EXPECT_FALSE(transcription.segments.isEmpty());
}

TEST(WhisperRealModel, TranscribesSpeech)
{
    const QString model = qEnvironmentVariable("VRELL_WHISPER_MODEL");
    if (model.isEmpty())
        GTEST_SKIP() << "set VRELL_WHISPER_MODEL to a Whisper ggml file";
    QTemporaryDir folder;
    const QString target = QDir(folder.path()).filePath(WhisperModelCache::requiredFiles().first());
    QDir().mkpath(QFileInfo(target).absolutePath());
    // This has to be a copy: the cache check counts a link in place of the model file as an
    // incomplete cache.
    ASSERT_TRUE(QFile::copy(model, target));
    WhisperModelCache::recordCompleteCache(folder.path());
    const QString wav = spokenWav(folder.path());
    if (wav.isEmpty())
        GTEST_SKIP() << "espeak-ng and sox are needed";
    auto transcriber = std::make_shared<WhisperTranscriber>(std::nullopt, folder.path(), false);
    runBlocking(transcriber->prepare({}));
    const Transcription transcription = runBlocking(transcriber->transcribeFile(wav));
    EXPECT_TRUE(transcription.text.contains("hello", Qt::CaseInsensitive)) << transcription.text.toStdString();
    // No language was passed in, so this code comes from detection.
    EXPECT_EQ(transcription.languageCode, QString("en"));
}
