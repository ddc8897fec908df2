#pragma once

#include "SpeechHostPrompts.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vrell {

class RebuiltBox;
class SettingsDictation;

// The "Recognition language" card: the recognition mode and spoken
// language, where speech runs with the experimental shared speech behind
// a disclosure, and the voice model's state. It changes recognition only
// through the controller; its own state is the connection attempt.
class RecognitionSettingsView final : public QWidget {
    Q_OBJECT

public:
    static inline const QString connectedMessage = QStringLiteral(
        "Vrell is connected to experimental CPU transcription in quorinDesk.");

    // `dictation` must outlive the card. `showModelAction` offers the model
    // button; without `prompts` the desktop's dialogs ask.
    RecognitionSettingsView(SettingsDictation &dictation, bool showModelAction,
                            std::unique_ptr<SpeechHostPrompts> prompts = {}, QWidget *parent = nullptr);
    ~RecognitionSettingsView() override;

    // The shared-speech connection: choose the file, check the host, confirm,
    // connect. Results of an attempt outlived by the card are dropped.
    void selectSpeechHost(bool install);

    const std::optional<QString> &hostMessage() const { return m_hostMessage; }
    bool isConnectingHost() const { return m_connectingHost; }

private:
    static QCoro::Task<void> runConnection(QPointer<RecognitionSettingsView> self, QString path, bool install);
    void finishAttempt(std::optional<QString> message);
    void refresh();
    void buildModelRow(QVBoxLayout &layout, QWidget &box);
    void buildNotReady(QVBoxLayout &layout, QWidget &box);

    SettingsDictation &m_dictation;
    bool m_showModelAction;
    std::shared_ptr<SpeechHostPrompts> m_prompts;
    std::optional<QString> m_hostMessage;
    bool m_connectingHost = false;

    QComboBox *m_mode;
    QComboBox *m_language;
    QWidget *m_fastNote;
    QWidget *m_multilingualBox;
    QLabel *m_hostTitle;
    QPushButton *m_useBundled;
    QToolButton *m_disclosure;
    QWidget *m_advanced;
    QPushButton *m_checkHost;
    QPushButton *m_prepareHost;
    QProgressBar *m_connecting;
    QLabel *m_hostMessageLabel;
    RebuiltBox *m_modelRow;
};

} // namespace vrell
