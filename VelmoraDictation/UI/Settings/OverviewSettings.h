#pragma once

#include "Permissions/PermissionStatus.h"

#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vrell {

class RebuiltBox;
class ScratchpadTextEditor;
class SettingsDesktop;
class SettingsDictation;

// The settings window's first page: whether dictation can be used now,
// with the missing permissions and the voice model one click away, the text
// of a dictation that was not delivered, and a scratchpad to try it in.
class OverviewSettings final : public QWidget {
    Q_OBJECT

public:
    static constexpr int pollInterval = 2000; // milliseconds

    // `scratchpad` is the window's, so that it outlives switching pages;
    // it, `dictation` and `desktop` must outlive the page.
    OverviewSettings(SettingsDictation &dictation, SettingsDesktop &desktop, QString &scratchpad,
                     std::function<void()> onCloseWindow = {}, QWidget *parent = nullptr);

    bool ready() const;
    QString readinessTitle() const;
    PermissionStatus microphone() const { return m_microphone; }
    PermissionStatus accessibility() const { return m_accessibility; }
    bool copied() const { return m_copied; }

    // Maximal runs of characters that are not white space.
    static int wordCount(const QString &text);

private:
    void readPermissions();
    void refresh();
    void buildReadiness(QVBoxLayout &layout, QWidget &box);
    void buildModelRow(QVBoxLayout &layout, QWidget &box);
    void buildLastDictation(QVBoxLayout &layout, QWidget &box);
    void setScratchpad(const QString &text);
    void refreshScratchpad();
    QString keyName() const;

    SettingsDictation &m_dictation;
    SettingsDesktop &m_desktop;
    QString &m_scratchpad;
    PermissionStatus m_microphone;
    PermissionStatus m_accessibility;
    bool m_copied = false;
    QTimer m_poll;

    RebuiltBox *m_readiness;
    RebuiltBox *m_lastDictation;
    QLabel *m_scratchpadHint;
    ScratchpadTextEditor *m_editor;
    QLabel *m_wordCount;
    QPushButton *m_clear;
    QPushButton *m_copy;
    QLabel *m_handsFreeHint;
};

} // namespace vrell
