/*
 * Builds the dictation and meeting objects of each account from one set of desktop services. The
 * indicator, the sound cues, the language model and its download are created once here and shared,
 * while the stores, settings and authorization come with each account. The caller owns what
 * makeDictation and makeMeetings return; this object keeps only guarded pointers, from which it
 * works out how many threads the speech engines need. Dictation is made first, since makeMeetings
 * links the meeting coordinator to it. Both hold references into this object and must not outlive
 * it.
 */
#include "DesktopAccountSets.h"

#include "App/AccountMeetingLibrary.h"
#include "App/ControllerDictation.h"
#include "App/ControllerMeetingDictation.h"
#include "App/LanguageModelDownload.h"
#include "AsyncEvent.h"
#include "EngineThreadPolicy.h"
#include "LanguageModel/LocalMeetingCoachModel.h"
#include "LanguageModel/LocalMeetingSummaryModel.h"
#include "LanguageModel/SummaryThreads.h"
#include "MeetingCoach/LiveMeetingCoach.h"
#include "MeetingLibrary/CalendarStoreQueue.h"
#include "MeetingNotes/MeetingNotesCoordinator.h"
#include "MeetingSummary/LocalMeetingSummarizer.h"
#include "MeetingTranscription/LocalMeetingEngine.h"
#include "Meetings/MeetingApp.h"
#include "Osmet/OsmetNarration.h"
#include "Permissions/Permissions.h"
#include "Platform/AudioProcessList.h"
#include "Platform/Desktop.h"
#include "Platform/LoopbackListeners.h"
#include "Platform/Pasteboard.h"
#include "Platform/PlatformServices.h"
#include "Platform/SoundOutput.h"
#include "Support/AppPaths.h"
#include "UI/MeetingNotes/MeetingCoachBubble.h"

#include <algorithm>
#include <qcoro/qcorofuture.h>

namespace vrell {

namespace {

// Turns the callback of requestMicrophone into an awaitable answer: the callback stores the
// result, sets the event and so finishes the future awaited here. The result is read only after
// that.
QCoro::Task<bool> askForMicrophone(const Permissions &permissions)
{
    const auto granted = std::make_shared<bool>(false);
    const AsyncEvent answered;
    // The callback holds its own shared pointer and its own copy of the event, so it does not rely
    // on this coroutine's frame still existing when the answer comes.
    permissions.requestMicrophone([granted, answered](bool answer) {
        *granted = answer;
        answered.set();
    });
    QFuture<void> answer = answered.future();
    co_await answer;
    co_return *granted;
}

// The factory keeps a reference to `display`, which must outlive it. The options are read when a
// bubble is made and not here, so each new bubble gets the current ones.
MeetingCoachBubbleFactory coachBubbles(const DisplayAccessibility &display)
{
    return [&display](const MeetingCoachBubbleState &state, std::function<void()> stop) {
        return new MeetingCoachBubble(state, std::move(stop), display.options());
    };
}

} // namespace

// The summary model is given a function and not a number, so the thread choice can follow what the
// accounts are doing when it is asked. That function captures this object.
DesktopAccountSets::DesktopAccountSets(Desktop &desktop, const Clock &clock, const Permissions &permissions,
                                       const LanguageModelCache &languageModel)
    : m_desktop(desktop)
    , m_clock(clock)
    , m_permissions(permissions)
    , m_cues(PlatformServices::makeSoundOutput())
    , m_panel(IndicatorPanelServices{clock, m_timers, desktop.inputIdleTime(), desktop.displayAccessibility(), nullptr,
                                     coachBubbles(desktop.displayAccessibility())})
    , m_indicator(m_panel)
    , m_quorin(PlatformServices::makeLoopbackListeners())
    , m_languageModelClient(HelperLanguageModel::standardOptions(languageModel))
    , m_languageModel(languageModel, m_languageModelClient)
    , m_summaryModel(std::make_shared<LocalMeetingSummaryModel>(
          m_languageModel, [this] { return SummaryThreads::choose(reservedEngineThreads()); }))
    , m_coachModel(std::make_shared<LocalMeetingCoachModel>(m_languageModel))
    , m_languageModelDownload(std::make_shared<LanguageModelDownload>(languageModel))
{
    // Hashing the model takes seconds: done now, the first summary or coach
    // question on the main thread finds the answer known.
    languageModel.checkInBackground();
}

const DisplayAccessibility &DesktopAccountSets::display() const
{
    return m_desktop.displayAccessibility();
}

bool DesktopAccountSets::meetingRecording() const
{
    // The pointers are guarded: one whose hub has been destroyed reads as null and is skipped.
    return std::any_of(m_meetings.begin(), m_meetings.end(),
                       [](const QPointer<MeetingNotesHub> &meetings) { return meetings && meetings->isBusy(); });
}

// Adds up the threads that speech work needs now, for the summary model to plan around. Each kind
// counts once however many accounts are busy: two meetings at once reserve meetingThreads a single
// time, a meeting beside a dictation reserves the sum of both amounts, and with neither the result
// is 0.
int DesktopAccountSets::reservedEngineThreads() const
{
    const bool dictating = std::any_of(m_dictations.begin(), m_dictations.end(),
                                       [](const QPointer<AccountDictation> &dictation) {
                                           // Transcribing counts as well as recording, since
                                           // anything but idle does.
                                           return dictation && dictation->activity() != DictationStage::idle;
                                       });
    return (meetingRecording() ? EngineThreadPolicy::meetingThreads() : 0)
        + (dictating ? EngineThreadPolicy::recognitionThreads() : 0);
}

std::unique_ptr<AccountDictation> DesktopAccountSets::makeDictation(SettingsStore &settings, HistoryStore &history,
                                                                    DiagnosticsRecorder &diagnostics,
                                                                    AccountAuthorization authorization)
{
    // Filled by position, so the order must match the fields of DictationPlatform. Of these only
    // the diagnostics recorder belongs to the account; the rest is shared by all the dictations
    // made here.
    DictationPlatform platform{m_desktop.audioInput(),
                               m_desktop.pasteboard(),
                               m_desktop.keyEvents(),
                               m_desktop.keyPoster(),
                               m_desktop.workspace(),
                               m_desktop.accessibility(),
                               m_permissions,
                               m_desktop.inputWatch(),
                               m_desktop.keyboardLayout(),
                               diagnostics,
                               m_clock,
                               m_sleeper,
                               m_cues,
                               m_indicator,
                               m_quorin,
                               [this](OsmetNarrationSetup setup) {
                                   // Runs later, whenever a narration is set up, and uses this
                                   // object's narration clock then.
                                   return std::make_unique<OsmetNarration>(std::move(setup), m_narrationClock);
                               }};
    auto dictation = std::make_unique<ControllerDictation>(settings, history, std::move(platform),
                                                           std::move(authorization));
    // Noted for reservedEngineThreads only; ownership goes to the caller, and the entry turns null
    // when the dictation is destroyed.
    m_dictations.emplace_back(dictation.get());
    return dictation;
}

std::unique_ptr<MeetingNotesHub> DesktopAccountSets::makeMeetings(const QString &userID, SettingsStore &settings,
                                                                  AccountDictation &dictation,
                                                                  AccountAuthorization authorization)
{
    // Another kind of AccountDictation gives null here, and the coordinator is then built with a
    // null link.
    auto *controller = dynamic_cast<ControllerDictation *>(&dictation);
    auto link = controller ? std::make_unique<ControllerMeetingDictation>(*controller) : nullptr;
    const Permissions &permissions = m_permissions;
    // Also filled by position. The coordinator gets a plain pointer to the link, which the local
    // unique_ptr goes on owning until construction has succeeded.
    auto coordinator = std::make_unique<MeetingNotesCoordinator>(MeetingNotesCoordinator::Collaborators{
        userID,
        settings,
        link.get(),
        std::make_unique<MeetingStore>(userID, AppPaths::stateDir()),
        std::make_shared<LocalMeetingEngine>(),
        std::make_shared<LocalMeetingSummarizer>(m_summaryModel, MeetingSummaryBudget{}),
        [model = m_summaryModel] { return model->availability(); },
        std::make_unique<LiveMeetingCoach>(userID, AppPaths::stateDir(), m_coachModel, m_coachTimers),
        std::make_unique<AudioProcessWatcher>(PlatformServices::makeAudioProcessList(), watcherCoalescing),
        MeetingDetectionCore(MeetingApp::catalog(), QUuid::createUuid(), callStartDebounce, callEndGrace),
        [&permissions] { return askForMicrophone(permissions); },
        std::move(authorization),
        IndicatorPanelServices{m_clock, m_timers, m_desktop.inputIdleTime(), m_desktop.displayAccessibility(),
                               m_coachModel.get(), coachBubbles(m_desktop.displayAccessibility())},
        m_clock,
        [this](const QString &text) {
            m_desktop.pasteboard().setPlainText(text);
            // Reports success unconditionally, as setPlainText's outcome is not looked at.
            return true;
        },
        m_languageModelDownload,
    });
    // From here the coordinator owns the link as its QObject child, and both go together. The link
    // refers to the dictation, so the dictation has to outlive the coordinator.
    if (link)
        link.release()->setParent(coordinator.get());
    m_meetings.emplace_back(coordinator.get());
    // Made with the first account's meetings and then shared, so later accounts use the same
    // queue.
    if (!m_calendarStore)
        m_calendarStore = std::make_shared<CalendarStoreQueue>(PlatformServices::makeCalendarStore());
    // The coordinator's child: it goes with the coordinator.
    new AccountMeetingLibrary(*coordinator, {settings, m_permissions, m_desktop.pasteboard(), m_calendarStore});
    return coordinator;
}

} // namespace vrell
