#pragma once

#include "Clock.h"
#include "IndicatorModel.h"
#include "IndicatorTimers.h"
#include "Meetings/MeetingCoachAvailability.h"
#include "Meetings/MeetingCoachController.h"
#include "Platform/DisplayAccessibility.h"
#include "Platform/InputIdleTime.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <utility>

namespace vrell {

class IndicatorWindow;

// What a panel needs of the system around it.
struct IndicatorPanelServices {
    const Clock &clock;
    IndicatorTimers &timers;
    const InputIdleTime &idleTime;
    DisplayAccessibility &display;
    // Why the on-device coach cannot run; none means it can.
    const MeetingCoachAvailability *coachAvailability = nullptr;
    // Draws the coach bubble; without one no bubble is shown.
    MeetingCoachBubbleFactory bubbleFactory{};
};

// The offer the consent card shows and what its buttons do.
struct MeetingConsentRequest {
    QString title;
    std::optional<QString> message;
    bool needsModel = false;
    bool microphoneOnly = false;
    bool acceptanceBlocked = false;
    bool focus = false;
    IndicatorActions::Action onAccept;
    IndicatorActions::Action onDecline;
    IndicatorActions::Action onCopy;
    IndicatorActions::Action onPrepare;
};

// What the live meeting card reads ten times a second, and its actions.
struct MeetingCardFeeds {
    std::function<std::pair<float, float>()> levelProvider; // microphone, system audio
    std::function<double()> elapsedProvider;
    QString dictationHint;
    bool microphoneOnly = false;
    std::function<bool()> isMicPausedProvider;
    IndicatorActions::Action onStartCoach;
    IndicatorActions::Action onStopCoach;
    IndicatorActions::Action onStop;
};

// The small floating heads-up panel of what the application does with the
// microphone. The dictation controller and the meeting coordinator each own
// one; the operations set the model's mode, fields and actions, run the
// level timers, place the window on the screen under the pointer, fade it
// and tell screen readers about meeting states. Main thread only.
class RecordingIndicatorPanel final : public QObject {
    Q_OBJECT

public:
    using LevelProvider = std::function<float()>;
    using Action = IndicatorActions::Action;

    static constexpr std::chrono::milliseconds dictationInterval{33};
    static constexpr std::chrono::milliseconds meetingInterval{100};
    static constexpr std::chrono::milliseconds hintDuration{3000};
    static constexpr int fadeInMilliseconds = 160;
    static constexpr int fadeOutMilliseconds = 180;

    explicit RecordingIndicatorPanel(IndicatorPanelServices services, IndicatorModel *model = nullptr,
                                     MeetingCoachController *coach = nullptr, QObject *parent = nullptr);
    ~RecordingIndicatorPanel() override;

    // Dictation.
    void show(LevelProvider levelProvider);
    void showLocked();
    void showTranscribing();
    void showHint(const QString &hint);
    void showOsmet(bool paused, LevelProvider levelProvider);
    void hide();

    // Meetings.
    void showMeetingConsent(MeetingConsentRequest request);
    void confirmConsentCopied();
    void showMeetingSetup(std::optional<double> progress, Action onCancel);
    void showMeetingStarting(Action onCancel);
    void showMeeting(MeetingCardFeeds feeds);
    void showMeetingFinishing();
    void showMeetingError(const QString &message, Action onOpen);

    IndicatorModel &model() const { return *m_model; }
    IndicatorWindow *window() const { return m_window.get(); }
    bool isPresented() const { return m_isPresented; }
    qint64 hideGeneration() const { return m_hideGeneration; }
    bool hasLevelTimer() const { return bool(m_levelTimer); }

private:
    void present(bool focus);
    void position(bool preservingScreen);
    void refreshCoach(bool reposition);
    void updateStillListening(float level);
    void announce(const QString &text);
    void startDictationTimer(LevelProvider levelProvider);
    void meetingTick(const MeetingCardFeeds &feeds);
    void clearConsentActions();
    double uptime() const;

    IndicatorPanelServices m_services;
    std::unique_ptr<IndicatorWindow> m_window;
    IndicatorModel *m_model;
    std::unique_ptr<IndicatorTimers::Repeating> m_levelTimer;
    QPointer<MeetingCoachController> m_coach;
    bool m_isPresented = false;
    qint64 m_hideGeneration = 0;
    double m_lastVoiceTime = 0;
    std::optional<IndicatorMode> m_lastAnnouncedMode;
};

} // namespace vrell
