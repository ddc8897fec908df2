/*
 * Declares a page that borrows its two settings objects and keeps only what they cannot tell it:
 * the outcome of the last login change and the history limit last applied.
 */
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;

namespace vrell {

class SettingsDesktop;
class SettingsDictation;

// The "Settings" page: starting at login, whether and how much dictation
// history is kept, and the privacy statement.
class GeneralSettings final : public QWidget {
    Q_OBJECT

public:
    static inline const QString loginErrorText = QStringLiteral(
        "macOS couldn't change the login item. Check System Settings → General → Login Items.");
    static inline const QString loginUnavailableText = QStringLiteral(
        "Login items are available when running the installed application.");
    // Offered in this order in the picker, each number also being the value stored.
    static constexpr std::array<int, 5> historyLimits{25, 50, 100, 250, 500};

    // Both must outlive the page.
    GeneralSettings(SettingsDictation &dictation, SettingsDesktop &desktop, QWidget *parent = nullptr);

    bool launchAtLogin() const { return m_launchAtLogin; }
    const std::optional<QString> &loginError() const { return m_loginError; }

private:
    void changeLaunchAtLogin(bool enabled);
    void refresh();

    SettingsDictation &m_dictation;
    SettingsDesktop &m_desktop;
    // The state the desktop last confirmed, which may differ from the stored setting.
    bool m_launchAtLogin;
    // Empty unless the latest login change failed.
    std::optional<QString> m_loginError;
    // Compared with the stored limit to decide when to trim.
    int m_shownLimit;

    QCheckBox *m_login;
    QLabel *m_loginErrorLabel;
    QCheckBox *m_history;
    QComboBox *m_limit;
};

} // namespace vrell
