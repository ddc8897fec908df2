#pragma once

#include "AgentIntegrations/AgentIntegrationsModel.h"
#include "Permissions/PermissionStatus.h"
#include "TranscriberState.h"
#include "UI/Settings/ScratchpadTextEditor.h"
#include "UI/Settings/SettingsWidgets.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantAnimation>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vrell {

class DictationActivity;
class HotkeyRecorderView;
class SettingsDesktop;
class SettingsDictation;

// The seven-step first-run setup: the dictation key, microphone and typing
// access, the voice model, typing preferences, the agent integrations and a
// test dictation. It keeps only the step shown; every setting it changes
// lives in the controller's settings store, and it hands back through
// `onFinished` when the user finishes the last step.
class OnboardingView final : public QWidget {
    Q_OBJECT

public:
    enum class Step { welcome, microphone, accessibility, model, behavior, integrations, tryIt };
    static constexpr int stepCount = 7;
    static constexpr int stepDuration = 180; // milliseconds
    static constexpr int pollInterval = 1000; // milliseconds
    static constexpr QSize idealSize{580, 600};
    static constexpr int pageWidth = 480; // the page column's width at most

    static inline const QString quorinOpenFailure = QStringLiteral(
        "quorinDesk could not open. You can connect it later in Dictation → Recognition language.");
    static inline const QString quorinSetupNote = QStringLiteral(
        "Finish Vrell setup, then open Dictation → Recognition language to choose a connection file exported for "
        "Vrell. You approve source access in quorinDesk and review each word replacement in Vrell.");

    struct Arguments {
        // Both must outlive the view.
        SettingsDictation *dictation = nullptr;
        SettingsDesktop *desktop = nullptr;
        bool reduceMotion = false;
        // Given when the account has meeting notes; the host stores the value.
        std::function<void(bool)> onMeetingNotesEnabledChange;
        std::function<void()> onFinished;
        AgentIntegrationsModel::InstallerFactory makeInstaller = AgentIntegrationsModel::defaultInstallerFactory();
        // Whether the network can be reached; online when empty.
        std::function<bool()> isOnline;
        // Whether some application opens quorinDesk's settings link.
        std::function<bool()> quorinDeskInstalled;
        // Asks the desktop to open a link; whether it could.
        std::function<bool(const QUrl &)> openURL;
    };

    // What decides the footer's primary button.
    struct Situation {
        Step step = Step::welcome;
        PermissionStatus microphone = PermissionStatus::NotDetermined;
        PermissionStatus accessibility = PermissionStatus::Denied;
        bool microphoneRequestPending = false;
        TranscriberState transcriberState = TranscriberState::ready();
        bool preparingModel = false;
        bool modelIsDownloaded = false;
        bool sessionInProgress = false;
        bool agentSetupBusy = false;
        bool isOnline = true;
        bool shortcutIsActive = false;
        // Typing access is the desktop's consent, asked through its dialog.
        bool asksTypingConsent = false;
    };

    static QString headerTitle(Step step);
    // The page heading; none for the agent integrations, whose page draws its own.
    static QString pageTitle(Step step);
    static QString counterText(Step step);
    static QString primaryActionTitle(const Situation &situation);
    static bool primaryActionDisabled(const Situation &situation);
    // A new dictation arrived during the try step and the scratch field holds it.
    static bool insertedDictation(bool recognizedDuringTry, const QString &lastTranscription, const QString &setupText);

    explicit OnboardingView(Arguments arguments, QWidget *parent = nullptr);
    ~OnboardingView() override;

    QSize sizeHint() const override { return idealSize; }

    Step step() const { return m_step; }
    Situation situation() const;
    bool recognizedDuringTry() const { return m_recognizedDuringTry; }
    const std::optional<QString> &quorinOpenError() const { return m_quorinOpenError; }
    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *backButton() const { return m_back; }
    QWidget *page() const { return m_page; }
    ScratchpadTextEditor *scratchpad() const { return m_scratchpad; }
    const QVariantAnimation &stepAnimation() const { return m_stepAnimation; }

    // Reads the permissions and the network again, as the poll does.
    void poll();
    void performPrimaryAction();
    void retreat();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void advance();
    void enter(Step next);
    // Holds the footer until the agent installer's answer arrives.
    void waitForInstaller();
    void showStep(Step step);
    void refresh();
    void transcriptionChanged();

    QWidget *buildHeader();
    QWidget *buildFooter();
    QWidget *buildPage(Step step);
    QWidget *buildWelcome();
    QWidget *buildMicrophone();
    QWidget *buildAccessibility();
    QWidget *buildModel();
    QWidget *buildBehavior();
    QWidget *buildIntegrations();
    QWidget *buildTryIt();
    // Adds a part of the page that is built anew on each refresh.
    void follow(QVBoxLayout &layout, RebuiltBox *box);
    void buildQuorinCard(QVBoxLayout &layout, QWidget &box);
    void buildTryOutcome(QVBoxLayout &layout, QWidget &box);
    void openQuorinDesk();
    // Keeps keyboard focus in the step when the control holding it hides or
    // disables itself: the view holds it, and gives it back to the primary
    // button once that can take it again.
    void keepFocus(QWidget &leaving);
    // The Tab order of the step: the page's controls as laid out, then the
    // footer's.
    void orderTabStops();

    Arguments m_arguments;
    Step m_step = Step::welcome;
    std::optional<QString> m_quorinOpenError;
    PermissionStatus m_micStatus;
    PermissionStatus m_axStatus;
    bool m_microphoneRequestPending = false;
    bool m_isOnline = true;
    QString m_setupText;
    QString m_initialTranscription;
    QString m_seenTranscription;
    bool m_recognizedDuringTry = false;
    int m_scratchpadFocusRequest = 0;
    bool m_agentSetupBusy = false;
    bool m_askingInstaller = false;
    QTimer m_poll;
    QVariantAnimation m_stepAnimation;

    QLabel *m_headerTitle = nullptr;
    QLabel *m_counter = nullptr;
    QPushButton *m_back = nullptr;
    DictationActivity *m_activity = nullptr;
    QPushButton *m_primary = nullptr;
    QVBoxLayout *m_pageLayout = nullptr;
    QWidget *m_page = nullptr;
    // The parts of the shown page that follow the state.
    std::vector<QPointer<RebuiltBox>> m_boxes;
    std::vector<std::function<void()>> m_updates;
    QPointer<ScratchpadTextEditor> m_scratchpad;
    QPointer<RebuiltBox> m_tryOutcome;
    int m_shownOutcome = -1;
    bool m_focusReturnsToPrimary = false;
};

} // namespace vrell
