/*
 * Adapts a dictation controller to the interface the application shell uses, owning the
 * controller, its settings view and the authorization object the controller is given. Most
 * overrides forward straight to the controller or to its speech part, while the stores and the
 * keyboard layout are borrowed and must outlive this object. Calls from the shell and from the
 * settings view therefore end at the same controller and see one state.
 */
#pragma once

#include "App/AccountDictation.h"
#include "App/AccountSetFactory.h"
#include "App/AuthorizationProvider.h"
#include "App/ControllerSettingsDictation.h"
#include "App/DictationController.h"

#include "TranscriberFactory.h"

#include <memory>

namespace vrell {

// A dictation controller as the application shell sees it.
class ControllerDictation final : public AccountDictation {
    Q_OBJECT

public:
    // Builds the controller over the stores and the desktop's services, with
    // engines from `makeTranscriber` (the on-device engines by default).
    ControllerDictation(
        SettingsStore &settings, HistoryStore &history, DictationPlatform platform, AccountAuthorization authorization,
        DictationController::TranscriberMaker makeTranscriber = [](RecognitionMode mode,
                                                                   std::optional<QString> language) {
            // The language arrives by value so that it can be moved on; an empty optional reaches
            // the factory still empty.
            return TranscriberFactory::make(mode, std::move(language));
        });
    ~ControllerDictation() override;

    // Valid only as long as this object, which owns the controller.
    DictationController &controller() { return *m_controller; }

    DictationStage activity() const override;
    TranscriberState transcriberState() const override { return m_controller->speech().state(); }
    bool isPreparingModel() const override { return m_controller->speech().isPreparingModel(); }
    QString lastTranscription() const override { return m_controller->lastTranscription(); }
    SettingsStore &settings() const override { return m_settings; }
    HistoryStore &history() const override { return m_history; }
    bool hotkeyTapEnabled() const override;
    QString hotkeyDisplayName() const override;
    NarrationActivity narration() const override;
    bool usesSpeechHost() const override { return m_controller->speech().usesSpeechHost(); }
    bool modelIsDownloaded() const override;
    SettingsDictation &settingsDictation() override { return *m_settingsDictation; }

    bool startListening() override { return m_controller->startListening(); }
    void endAuthenticatedSession() override { m_controller->endAuthenticatedSession(); }
    void stopSessionForSettings() override { m_controller->stopSessionForSettings(); }
    QCoro::Task<void> prepareModel() override { return m_controller->speech().prepareModel(); }
    bool suspendForUpdatePrompt() override { return m_controller->suspendForUpdatePrompt(); }
    void endUpdatePrompt() override { m_controller->endUpdatePrompt(); }
    void copyLastDictation() override { m_controller->copyLastDictation(); }
    void finishNarration(const QString &reason) override;
    void cancelNarration(const QString &reason) override;
    // May be null, and a session that is returned may be inactive, so callers here test for both.
    OsmetNarrationSession *osmetNarration() const override { return m_controller->osmetNarration(); }
    void startOsmetNarration(const QUuid &id, std::function<void(const QVariantMap &)> event) override
    {
        m_controller->startOsmetNarration(id, std::move(event));
    }
    void setOnMeetingShortcut(std::function<void()> action) override
    {
        m_controller->setOnMeetingShortcut(std::move(action));
    }

private:
    // Turns the account's check function into the AuthorizationProvider interface. The function
    // runs again on each call and nothing is cached, so a changed answer takes effect at the next
    // question.
    class Authorization final : public AuthorizationProvider {
    public:
        explicit Authorization(AccountAuthorization check)
            : m_check(std::move(check))
        {
        }
        // An empty function counts as not authorized; calling it untested would throw
        // std::bad_function_call.
        bool isAuthorized() const override { return m_check && m_check(); }

    private:
        AccountAuthorization m_check;
    };

    SettingsStore &m_settings;
    HistoryStore &m_history;
    const KeyboardLayout &m_keyboardLayout;
    // Declared before the controller, which is given it on construction, and so destroyed after
    // it.
    Authorization m_authorization;
    std::unique_ptr<DictationController> m_controller;
    // Declared last so that it is destroyed first, since it refers to both this object and the
    // controller.
    std::unique_ptr<ControllerSettingsDictation> m_settingsDictation;
};

} // namespace vrell
