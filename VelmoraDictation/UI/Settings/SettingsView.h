#pragma once

#include "SettingsSection.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace vrell {

class SettingsDesktop;
class SettingsDictation;
class SidebarRow;

// The workspace window's content: a sidebar with the product title, the
// eight sections, the account and a privacy note; and a detail column with
// the stop banner over the sign-in page, the first-run setup or the
// selected section's page. It also opens the meeting-setup sheet for an
// eligible account. The application builds a new view whenever the account,
// the setup state or the dictation controller changes.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    using PageFactory = std::function<QWidget *()>;

    static constexpr QSize minimumSize{820, 600};
    static constexpr QSize idealSize{960, 700};
    static constexpr int sidebarWidth = 192;
    static constexpr int bannerDuration = 200; // milliseconds

    static inline const QString bannerText = QStringLiteral("Recording stopped so you can change settings.");
    static inline const QString saveFailedText = QStringLiteral("Settings could not be saved. Check free disk space.");
    static inline const QString meetingSetupTitle = QStringLiteral("Set up meeting notes");
    static inline const QString meetingsPlaceholderText = QStringLiteral(
        "Sign in to open the meeting notes saved for your account on this Mac.");

    struct Arguments {
        // Both must outlive the view.
        SettingsDictation *dictation = nullptr;
        SettingsDesktop *desktop = nullptr;
        // Whether the account has meeting notes (a coordinator).
        bool hasMeetings = false;
        std::optional<QString> accountName;
        std::optional<QString> accountEmail;
        std::optional<QString> accountID;
        // Whether the account shown is still the authorized one.
        std::function<bool()> isAccountAuthorized;
        // Hides "Sign out" when empty.
        std::function<void()> onSignOut;
        // Present while nobody is signed in: the sign-in page, shown instead
        // of everything else.
        PageFactory signIn;
        bool isSettingUp = false;
        // The first-run setup page; shown only with onFinishSetup.
        PageFactory onboarding;
        std::function<void()> onFinishSetup;
        std::function<void()> onCloseWindow;
        std::optional<SettingsSection> initialSection;
        bool reduceMotion = false;
        // Pages of the sections built by other parts of the application;
        // a section without one shows an empty page.
        std::map<SettingsSection, PageFactory> pages;
        // The meeting-setup sheet's content; `finished` closes the sheet.
        std::function<QWidget *(std::function<void()> finished)> meetingSetup;
    };

    // What the detail area shows.
    enum class Detail { signIn, onboarding, section };
    static Detail detail(bool signingIn, bool isSettingUp, bool hasFinishSetup);

    // Tested in this order: nobody signing in, setup finished, an account
    // id, meeting notes, and still authorized.
    struct Eligibility {
        bool signingIn = false;
        bool isSettingUp = false;
        bool hasAccountID = false;
        bool hasMeetings = false;
        std::function<bool()> isAuthorized;
    };
    static bool isEligible(const Eligibility &eligibility);

    // The trimmed account name, or "Velmora account".
    static QString accountDisplayName(const std::optional<QString> &accountName);

    explicit SettingsView(Arguments arguments, QWidget *parent = nullptr);
    ~SettingsView() override;

    QSize sizeHint() const override { return idealSize; }

    SettingsSection section() const { return m_section; }
    void select(SettingsSection section);
    Detail shownDetail() const;
    QWidget *detailPage() const { return m_page; }
    const QString &scratchpad() const { return m_scratchpad; }
    bool showingMeetingSetup() const { return m_sheet != nullptr; }
    bool isEligibleForMeetingSetup() const;
    const QVariantAnimation &bannerAnimation() const { return m_bannerAnimation; }
    bool bannerShown() const { return m_bannerShown; }
    // The window's error line: a change of the settings did not reach the
    // disk, and none has since.
    bool showsSaveFailure() const { return m_saveFailure->isVisibleTo(this); }

public slots:
    // The application opened the window for the meeting notes page.
    void openMeetingNotes();
    // The meeting notes page asks for the setup sheet.
    void openMeetingSetup();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildSidebar();
    QWidget *buildAccountBlock(QWidget *parent);
    QWidget *buildSectionPage(SettingsSection section);
    QWidget *buildMeetingsPlaceholder();
    void showDetail();
    void refreshBanner();
    void refreshSaveFailure();
    void presentMeetingSetup();
    void meetingSetupDismissed();

    Arguments m_arguments;
    SettingsSection m_section = SettingsSection::overview;
    QString m_scratchpad;
    bool m_appeared = false;

    std::map<SettingsSection, SidebarRow *> m_rows;
    QWidget *m_banner = nullptr;
    bool m_bannerShown = false;
    QVariantAnimation m_bannerAnimation;
    QWidget *m_saveFailure = nullptr;
    QVBoxLayout *m_detailLayout = nullptr;
    QWidget *m_page = nullptr;
    QPointer<QDialog> m_sheet;
};

} // namespace vrell
