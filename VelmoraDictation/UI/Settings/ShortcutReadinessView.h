#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace vrell {

class SettingsDesktop;
class SettingsDictation;
class VelmoraLabel;

// Whether the dictation key's listener runs, and while it does not, why,
// with a retry and the way to the Accessibility settings.
class ShortcutReadinessView final : public QWidget {
    Q_OBJECT

public:
    static inline const QString fallbackText = QStringLiteral(
        "Retry the shortcut listener. If it still can't start, check Velmora Vrell's Accessibility access.");

    // Both must outlive the view; `onReady` runs after a retry that worked.
    ShortcutReadinessView(SettingsDictation &dictation, SettingsDesktop &desktop, std::function<void()> onReady = {},
                          QWidget *parent = nullptr);

private:
    void refresh();

    SettingsDictation &m_dictation;
    std::function<void()> m_onReady;
    QLabel *m_title;
    VelmoraLabel *m_listening;
    QWidget *m_failure;
    QLabel *m_reason;
    QPushButton *m_retry;
};

} // namespace vrell
