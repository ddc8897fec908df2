/*
 * Moves one floating window through the stages of dictation and meeting notes. An operation writes
 * its mode, fields and button actions into the model, starts or stops the repeating level timer,
 * and calls present(), which creates the window on first use, rebuilds its content and places it.
 * Mode and lock must be in the model before that call, because size, keyboard handling and
 * announcements are derived from them. Timers that may hide the window carry a copy of
 * m_hideGeneration and do nothing once present() or hide() has raised it. hide() leaves the mode
 * as it was, so m_isPresented tells whether a card is up.
 */
#include "RecordingIndicatorPanel.h"

#include "IndicatorPlacement.h"
#include "IndicatorWindow.h"
#include "RecordingIndicatorCompanionView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace vrell {
namespace {

// Levels strictly above this count as speech; the two limits below are in seconds.
constexpr float voiceLevel = 0.1f;
constexpr double silenceBeforeStillListening = 30;
constexpr double idleBeforeStillListening = 6;

// The modes whose window takes the keyboard only while dictation is locked.
bool keyboardFollowsLock(IndicatorMode mode)
{
    // A mode left out of this list gets a window that accepts the keyboard whatever the lock
    // state.
    return mode == IndicatorMode::recording || mode == IndicatorMode::transcribing || mode == IndicatorMode::hint
        || mode == IndicatorMode::meetingFinishing;
}

} // namespace

// Without a model passed in, the panel makes its own as a child, so Qt deletes it with the panel.
// The coach is held through a QPointer and may go away first, which is why refreshCoach() tests it
// on each run.
RecordingIndicatorPanel::RecordingIndicatorPanel(IndicatorPanelServices services, IndicatorModel *model,
                                                 MeetingCoachController *coach, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_model(model ? model : new IndicatorModel(this))
    , m_coach(coach)
{
    if (coach) {
        // Coach changes are applied after the change settles, with repositioning.
        connect(coach, &MeetingCoachController::changed, this, [this] {
            m_services.timers.after(std::chrono::milliseconds(0), this, [this] { refreshCoach(true); });
        });
    }
}

RecordingIndicatorPanel::~RecordingIndicatorPanel() = default;

// Seconds on the monotonic clock, so a change of the system time cannot stretch or shorten the
// silence measured with it. Only the difference between two readings has a meaning.
double RecordingIndicatorPanel::uptime() const
{
    return std::chrono::duration<double>(m_services.clock.monotonicNow().time_since_epoch()).count();
}

// The provider moves into the timer's callback and is called about 30 times a second, so what it
// refers to must stay valid until the timer is reset.
void RecordingIndicatorPanel::startDictationTimer(LevelProvider levelProvider)
{
    m_levelTimer.reset();
    m_levelTimer = m_services.timers.every(dictationInterval, this, [this, levelProvider = std::move(levelProvider)] {
        const float level = levelProvider();
        m_model->set(&IndicatorState::level, level);
        updateStillListening(level);
    });
}

// Clears what an earlier use may have left in the model, so a new dictation starts unlocked and
// without hint or label. The mouse setting has to follow present(), which may only then create the
// window.
void RecordingIndicatorPanel::show(LevelProvider levelProvider)
{
    m_model->set(&IndicatorState::mode, IndicatorMode::recording);
    m_model->set(&IndicatorState::hint, std::nullopt);
    m_model->set(&IndicatorState::isLocked, false);
    m_model->set(&IndicatorState::stillListening, false);
    m_model->set(&IndicatorState::companionLabel, std::nullopt);
    startDictationTimer(std::move(levelProvider));
    present(false);
    m_window->setIgnoresMouse(true);
}

// Adds the lock to whatever mode is up. The window is positioned again because its width and frame
// depend on the lock. Silence is counted from this moment; without a window only the model and
// that time are updated.
void RecordingIndicatorPanel::showLocked()
{
    m_model->set(&IndicatorState::isLocked, true);
    if (m_window) {
        position(false);
        m_window->setIgnoresMouse(false); // the finish button is clickable
    }
    m_lastVoiceTime = uptime();
}

void RecordingIndicatorPanel::showTranscribing()
{
    m_model->set(&IndicatorState::mode, IndicatorMode::transcribing);
    // With the timer gone, the level in the model stays at its last reading.
    m_levelTimer.reset();
    present(false);
    m_window->setIgnoresMouse(true);
}

void RecordingIndicatorPanel::showHint(const QString &hint)
{
    m_model->set(&IndicatorState::mode, IndicatorMode::hint);
    m_model->set(&IndicatorState::hint, hint);
    m_levelTimer.reset();
    present(false);
    m_window->setIgnoresMouse(true);
    // Read after present(), which has just raised the counter. A later present() or hide() raises
    // it again, so a hint replaced after two seconds does not take its successor down after three.
    const qint64 generation = m_hideGeneration;
    m_services.timers.after(hintDuration, this, [this, generation] {
        if (m_hideGeneration == generation && m_model->mode() == IndicatorMode::hint)
            hide();
    });
}

void RecordingIndicatorPanel::showOsmet(bool paused, LevelProvider levelProvider)
{
    // show() clears both label and lock, so they are set after it. The label goes in before
    // showLocked(), whose position() call builds the view from the model. When paused, no timer is
    // left to bring the level down, so it is set to zero by hand at the end.
    show(std::move(levelProvider));
    if (paused)
        m_levelTimer.reset();
    m_model->set(&IndicatorState::companionLabel,
                 paused ? QStringLiteral("Osmet paused") : QStringLiteral("Osmet narration"));
    showLocked();
    if (paused)
        m_model->set(&IndicatorState::level, 0.0f);
}

void RecordingIndicatorPanel::hide()
{
    // Cleared first, so a coach change that arrives during the fade finds no card up and does not
    // rebuild the content.
    m_isPresented = false;
    m_model->set(&IndicatorState::coachBubble, std::nullopt);
    m_model->set(&IndicatorState::coachStoppedMessage, std::nullopt);
    IndicatorActions &actions = m_model->actions;
    actions.onStartCoach = nullptr;
    actions.onStopCoach = nullptr;
    // Forgetting the mode lets the same card be announced again the next time it is presented.
    m_lastAnnouncedMode.reset();
    if (isMeetingMode(m_model->mode()))
        actions.onStop = nullptr; // the dictation controller's own finish action stays
    clearConsentActions();
    actions.onDismiss = nullptr;
    m_levelTimer.reset();
    if (!m_window)
        return;
    m_window->setIgnoresMouse(true);
    // Raising the counter also voids a pending hint time-out. If present() comes 100 ms into the
    // 180 ms fade, the counter goes from, say, 5 to 6; the timer below still holds 5 and does not
    // hide the window.
    const qint64 generation = ++m_hideGeneration;
    const int fade = m_services.display.options().reduceMotion ? 0 : fadeOutMilliseconds;
    m_window->fadeTo(0, fade);
    m_services.timers.after(std::chrono::milliseconds(fade), this, [this, generation] {
        if (m_hideGeneration == generation)
            m_window->hide();
    });
}

// Leaves the stop, dismiss and coach actions to the callers. A caller that reuses the decline or
// prepare slot for another button has to fill it after this call.
void RecordingIndicatorPanel::clearConsentActions()
{
    IndicatorActions &actions = m_model->actions;
    actions.onAccept = nullptr;
    actions.onDecline = nullptr;
    actions.onCopy = nullptr;
    actions.onPrepare = nullptr;
}

// Replaces the four consent actions together, so none from an earlier offer remains, and drops the
// dismiss action an error card may have left. The copied mark is reset because it belongs to the
// previous offer.
void RecordingIndicatorPanel::showMeetingConsent(MeetingConsentRequest request)
{
    IndicatorActions &actions = m_model->actions;
    actions.onAccept = std::move(request.onAccept);
    actions.onDecline = std::move(request.onDecline);
    actions.onCopy = std::move(request.onCopy);
    actions.onPrepare = std::move(request.onPrepare);
    actions.onDismiss = nullptr;
    m_model->set(&IndicatorState::mode, IndicatorMode::meetingConsent);
    m_model->set(&IndicatorState::hint, request.title);
    m_model->set(&IndicatorState::message, request.message);
    m_model->set(&IndicatorState::needsModel, request.needsModel);
    m_model->set(&IndicatorState::microphoneOnly, request.microphoneOnly);
    m_model->set(&IndicatorState::acceptanceBlocked, request.acceptanceBlocked);
    m_model->set(&IndicatorState::copiedConsent, false);
    m_levelTimer.reset();
    present(request.focus);
    m_window->setIgnoresMouse(false);
}

void RecordingIndicatorPanel::confirmConsentCopied()
{
    // A confirmation that arrives after the panel has moved on to another mode is dropped.
    if (m_model->mode() != IndicatorMode::meetingConsent)
        return;
    m_model->set(&IndicatorState::copiedConsent, true);
    announce(QStringLiteral("Consent message copied"));
}

void RecordingIndicatorPanel::showMeetingSetup(std::optional<double> progress, Action onCancel)
{
    // A progress update of the card on screen changes it in place. A setup
    // restarted after the card was hidden is shown again.
    const bool update = m_model->mode() == IndicatorMode::meetingSetup && m_isPresented;
    // Replaced on in-place updates too, so the button runs the newest cancel action.
    m_model->actions.onDecline = std::move(onCancel);
    m_model->actions.onAccept = nullptr;
    m_model->actions.onPrepare = nullptr;
    m_model->actions.onCopy = nullptr;
    // Written after the test above; the other way round, a first call made while another card is
    // up would pass for an update and skip present().
    m_model->set(&IndicatorState::mode, IndicatorMode::meetingSetup);
    m_model->set(&IndicatorState::progress, progress);
    m_levelTimer.reset();
    if (!update)
        present(false);
    m_window->setIgnoresMouse(false);
}

void RecordingIndicatorPanel::showMeetingStarting(Action onCancel)
{
    clearConsentActions();
    // Cancel uses the decline slot, filled after the clearing that would otherwise empty it.
    m_model->actions.onDecline = std::move(onCancel);
    m_model->set(&IndicatorState::mode, IndicatorMode::meetingStarting);
    m_levelTimer.reset();
    present(false);
    m_window->setIgnoresMouse(false);
}

// Reads the feeds once before presenting, so the card opens with current values instead of waiting
// 100 ms for the first tick. A pause already in effect is stored without being spoken;
// meetingTick() announces later changes. The coach actions survive present() because the mode is
// already meeting by then.
void RecordingIndicatorPanel::showMeeting(MeetingCardFeeds feeds)
{
    clearConsentActions();
    IndicatorActions &actions = m_model->actions;
    actions.onStop = feeds.onStop;
    actions.onStartCoach = feeds.onStartCoach;
    actions.onStopCoach = feeds.onStopCoach;
    const auto [level, systemLevel] = feeds.levelProvider();
    m_model->set(&IndicatorState::mode, IndicatorMode::meeting);
    m_model->set(&IndicatorState::microphoneOnly, feeds.microphoneOnly);
    m_model->set(&IndicatorState::hint, feeds.dictationHint);
    m_model->set(&IndicatorState::message, std::nullopt);
    m_model->set(&IndicatorState::level, level);
    m_model->set(&IndicatorState::systemLevel, systemLevel);
    m_model->set(&IndicatorState::elapsed, feeds.elapsedProvider());
    m_model->set(&IndicatorState::micPaused, feeds.isMicPausedProvider());
    m_levelTimer.reset();
    present(false);
    m_window->setIgnoresMouse(false);
    m_levelTimer = m_services.timers.every(meetingInterval, this, [this, feeds] { meetingTick(feeds); });
}

void RecordingIndicatorPanel::meetingTick(const MeetingCardFeeds &feeds)
{
    if (m_model->mode() != IndicatorMode::meeting)
        return;
    const auto [level, systemLevel] = feeds.levelProvider();
    m_model->set(&IndicatorState::level, level);
    m_model->set(&IndicatorState::systemLevel, systemLevel);
    m_model->set(&IndicatorState::elapsed, feeds.elapsedProvider());
    const bool paused = feeds.isMicPausedProvider();
    // Compared before it is stored: the other order would hide the difference, and the change
    // would go unannounced.
    if (paused != m_model->state().micPaused) {
        m_model->set(&IndicatorState::micPaused, paused);
        announce(paused ? QStringLiteral("Meeting microphone paused for dictation")
                        : QStringLiteral("Meeting microphone resumed"));
    }
}

// Finishing cannot be stopped from the card: the stop action is gone and the window ignores the
// mouse.
void RecordingIndicatorPanel::showMeetingFinishing()
{
    IndicatorActions &actions = m_model->actions;
    actions.onStop = nullptr;
    clearConsentActions();
    m_model->set(&IndicatorState::mode, IndicatorMode::meetingFinishing);
    m_levelTimer.reset();
    present(false);
    m_window->setIgnoresMouse(true);
}

void RecordingIndicatorPanel::showMeetingError(const QString &message, Action onOpen)
{
    IndicatorActions &actions = m_model->actions;
    actions.onStop = nullptr;
    clearConsentActions();
    actions.onPrepare = std::move(onOpen);
    // The action is kept in the model, which may belong to someone else and outlast the panel. The
    // guarded pointer then makes a late press do nothing.
    QPointer<RecordingIndicatorPanel> self(this);
    actions.onDismiss = [self] {
        if (self)
            self->hide();
    };
    m_model->set(&IndicatorState::mode, IndicatorMode::meetingError);
    m_model->set(&IndicatorState::message, message);
    m_levelTimer.reset();
    present(false);
    m_window->setIgnoresMouse(false);
}

void RecordingIndicatorPanel::present(bool focus)
{
    // Raised before refreshCoach(), which fills the bubble only for a presented card. That call
    // does not reposition, since position() follows below and builds the view with the new values.
    m_isPresented = true;
    const IndicatorMode mode = m_model->mode();
    if (mode != IndicatorMode::meeting) {
        m_model->actions.onStartCoach = nullptr;
        m_model->actions.onStopCoach = nullptr;
    }
    refreshCoach(false);
    ++m_hideGeneration; // a pending fade-out or hint time-out no longer applies
    const DisplayAccessibilityOptions options = m_services.display.options();
    // The window is made once and kept, so these two options count as they were at the first
    // presentation.
    if (!m_window)
        m_window = std::make_unique<IndicatorWindow>(options.compositorRunning && !options.reduceTransparency);
    const bool wasShowing = m_window->isVisible() && m_window->alpha() > 0;
    position(false);
    const bool acceptsKeyboard = keyboardFollowsLock(mode) ? m_model->state().isLocked : true;
    m_window->setAcceptsKeyboard(acceptsKeyboard);
    if (!wasShowing)
        m_window->setAlpha(0);
    m_window->show();
    m_window->raise();
    if (focus)
        m_window->makeKey();
    if (!wasShowing)
        m_window->fadeTo(1, options.reduceMotion ? 0 : fadeInMilliseconds);
    // Presenting the same mode again stays silent until another mode comes between or hide()
    // forgets it. The mode is remembered even when it has no text to speak.
    if (m_lastAnnouncedMode != mode) {
        m_lastAnnouncedMode = mode;
        if (const std::optional<QString> text = announcement(mode))
            announce(*text);
    }
}

// Needs an existing window. The width comes first because the view is built for it, and the frame
// then needs the view's height. With preservingScreen, used for coach updates, the card stays on
// its screen instead of following the pointer; the native handle may be missing, hence the
// fallback to the pointer's screen and then the primary one.
void RecordingIndicatorPanel::position(bool preservingScreen)
{
    QScreen *screen = nullptr;
    if (preservingScreen && m_window->windowHandle())
        screen = m_window->windowHandle()->screen();
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return; // the window keeps its frame and content
    const QRect visible = screen->availableGeometry();
    const IndicatorMode mode = m_model->mode();
    const bool locked = m_model->state().isLocked;
    const int width = IndicatorPlacement::width(mode, locked, visible);
    auto *content = new RecordingIndicatorCompanionView(*m_model, m_services.display.options(), width,
                                                        m_services.bubbleFactory);
    m_window->setContent(content);
    const QRect frame = IndicatorPlacement::frame(mode, locked, visible, content->fittingHeight());
    content->resize(frame.size());
    m_window->setGeometry(frame);
}

// Derives the bubble, the reason the coach is unavailable and its last message after stopping. The
// bubble needs a running coach and the stop message one that is not running, so they exclude each
// other; both need the meeting card up, while the reason is worked out regardless. If none of the
// three differs from the model, the early return spares a rebuild of the view.
void RecordingIndicatorPanel::refreshCoach(bool reposition)
{
    const bool shown = m_isPresented && m_model->mode() == IndicatorMode::meeting;
    MeetingCoachController *coach = m_coach.data();
    const bool running = coach && coach->isRunning();
    std::optional<MeetingCoachBubbleState> bubble;
    if (shown && running) {
        std::optional<QString> suggestion = coach->suggestion();
        // A suggestion of nothing but white space counts as none.
        if (suggestion) {
            *suggestion = suggestion->trimmed();
            if (suggestion->isEmpty())
                suggestion.reset();
        }
        bubble = MeetingCoachBubbleState{suggestion, coach->message(), coach->isGenerating(), coach->sourceTitles()};
    }
    std::optional<QString> unavailable;
    if (coach) {
        if (coach->invalidated())
            unavailable = QStringLiteral("This account session ended.");
        else if (m_services.coachAvailability)
            unavailable = m_services.coachAvailability->availabilityMessage();
    }
    std::optional<QString> stopped;
    if (shown && coach && !running)
        stopped = coach->message();
    const IndicatorState &state = m_model->state();
    if (bubble == state.coachBubble && unavailable == state.coachUnavailableMessage
        && stopped == state.coachStoppedMessage)
        return;
    m_model->set(&IndicatorState::coachBubble, bubble);
    m_model->set(&IndicatorState::coachUnavailableMessage, unavailable);
    m_model->set(&IndicatorState::coachStoppedMessage, stopped);
    if (reposition && m_isPresented && m_window)
        position(true);
}

// Locked at 100 s and quiet since, the panel finds 30.1 s of silence at 130.1 s and only then asks
// for the input idle time: 7 s without input sets the flag, 3 s does not. The flag is worked out
// afresh on each tick, so speech or input clears it again.
void RecordingIndicatorPanel::updateStillListening(float level)
{
    const double now = uptime();
    if (level > voiceLevel)
        m_lastVoiceTime = now;
    bool stillListening = false;
    if (m_model->state().isLocked && now - m_lastVoiceTime > silenceBeforeStillListening)
        stillListening = m_services.idleTime.secondsSinceLastInput() > idleBeforeStillListening;
    m_model->set(&IndicatorState::stillListening, stillListening);
}

// The announcement is tied to the window, so text that comes before the first present() is
// dropped.
void RecordingIndicatorPanel::announce(const QString &text)
{
    if (m_window)
        m_services.display.announce(m_window.get(), text, AnnouncementPriority::medium);
}

} // namespace vrell
