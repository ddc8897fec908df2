/*
 * Plays the controller and desktop behind the settings window, with outcomes chosen by public
 * fields and calls kept in counters and lists. Recognition and hotkey changes go straight to the
 * settings store. Changes to speech host, listening and capture state end in publish(), so the
 * views read the new values.
 */
#include "FakeSettingsDictation.h"

#include "Support/SettingsStore.h"
#include "UserFacingError.h"

#include <QTimer>
#include <qcoro/qcorofuture.h>

namespace vrell::testing {

FakeSettingsDictation::FakeSettingsDictation(SettingsStore &settings, HistoryStore &history)
    : m_settings(settings)
    , m_history(history)
{
}

QCoro::Task<void> FakeSettingsDictation::prepareModel()
{
    ++modelPreparations;
    co_return;
}

bool FakeSettingsDictation::changeRecognition(RecognitionMode mode, const std::optional<QString> &languageCode)
{
    // A refusal leaves both stored settings as they were.
    if (!recognitionChangeable)
        return false;
    m_settings.setRecognitionMode(mode);
    m_settings.setRecognitionLanguage(languageCode);
    return true;
}

void FakeSettingsDictation::useBundledSpeech()
{
    ++bundledSpeechUses;
    speechHost = false;
    publish();
}

QCoro::Task<void> FakeSettingsDictation::checkSpeechHost(QString path)
{
    hostCalls.append(QStringLiteral("check:") + path);
    // The local pointer keeps the event alive during the wait even if the test resets hostGate.
    // The failure is read afterwards, so a test can choose it while the call is held.
    if (const std::shared_ptr<AsyncEvent> gate = hostGate)
        co_await gate->future();
    if (checkFailure)
        throw UserFacingError(*checkFailure);
}

QCoro::Task<void> FakeSettingsDictation::connectSpeechHost(QString path, bool install)
{
    hostCalls.append((install ? QStringLiteral("install:") : QStringLiteral("connect:")) + path);
    if (const std::shared_ptr<AsyncEvent> gate = hostGate)
        co_await gate->future();
    // A failure leaves speechHost as it was and publishes nothing, though the attempt stays in
    // hostCalls.
    if (connectFailure)
        throw UserFacingError(*connectFailure);
    speechHost = true;
    publish();
}

bool FakeSettingsDictation::startListening()
{
    ++listenStarts;
    // Overwrites the flag, so a refused start also turns off a shortcut that was active.
    shortcutActive = listensOnStart;
    publish();
    return shortcutActive;
}

void FakeSettingsDictation::setCapturingShortcut(bool value)
{
    captureChanges.append(value);
    capturing = value;
    publish();
}

void FakeSettingsDictation::updateHotkey(const Hotkey &hotkey)
{
    hotkeyUpdates.append(hotkey);
    m_settings.setHotkey(hotkey);
}

bool FakeSettingsDictation::updateMeetingHotkey(const Hotkey &hotkey)
{
    meetingHotkeyUpdates.append(hotkey);
    m_settings.setMeetingHotkey(hotkey);
    return true;
}

void FakeSettingsDesktop::requestMicrophone(std::function<void()> done)
{
    ++microphoneRequests;
    // Answered in a later turn of the event loop, as the desktop does.
    QTimer::singleShot(0, [this, done = std::move(done)] {
        // Set before done() runs, so that the callback reads the new status.
        microphone = microphoneAfterRequest;
        // The answer is fresh: it replaces the one kept.
        m_microphoneAnswer = microphone;
        done();
    });
}

bool FakeSettingsDesktop::setLoginItemEnabled(bool enabled)
{
    if (loginItemFails)
        return false;
    loginItemEnabled = enabled;
    return true;
}

} // namespace vrell::testing
