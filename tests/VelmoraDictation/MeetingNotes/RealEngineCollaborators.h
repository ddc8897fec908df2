#pragma once

#include "MeetingNotes/MeetingNotesCoordinator.h"
#include "MeetingTranscription/LocalMeetingEngine.h"
#include "Meetings/MeetingApp.h"
#include "Platform/AudioProcessList.h"
#include "Platform/PlatformServices.h"

namespace vrell::testing {

// What the coordinator needs to run the real meeting engine over the
// desktop's audio, with no panel, dictation, summarizer or coach; every
// microphone request is granted.
inline MeetingNotesCoordinator::Collaborators realEngineCollaborators(
    SettingsStore &settings, const QString &stateDirectory, const Clock &clock,
    std::function<MeetingSummaryAvailability()> summaryAvailability)
{
    using namespace std::chrono_literals;
    return {
        QStringLiteral("user-1"),
        settings,
        nullptr,
        std::make_unique<MeetingStore>(QStringLiteral("user-1"), stateDirectory),
        std::make_shared<LocalMeetingEngine>(),
        nullptr,
        std::move(summaryAvailability),
        nullptr,
        std::make_unique<AudioProcessWatcher>(PlatformServices::makeAudioProcessList(), 100ms),
        MeetingDetectionCore(MeetingApp::catalog(), QUuid::createUuid(), 3.0, 20.0),
        []() -> QCoro::Task<bool> { co_return true; },
        [] { return true; },
        std::nullopt,
        clock,
        [](const QString &) { return false; },
    };
}

} // namespace vrell::testing
