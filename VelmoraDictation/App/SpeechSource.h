#pragma once

#include "RecognitionMode.h"
#include "Transcriber.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vrell {

class AuthorizationProvider;
class DiagnosticsRecorder;
class QuorinSpeech;
class QuorinSpeechClient;
class SettingsStore;

// Keeps the engine dictation transcribes with (an own engine, or the compute
// application's shared speech once connected), prepares its model and drops
// every preparation or connection result that a newer change outdated.
// Main thread only.
class SpeechSource final : public QObject {
    Q_OBJECT

public:
    using TranscriberMaker = std::function<std::shared_ptr<Transcriber>(RecognitionMode, std::optional<QString>)>;

    struct Services {
        SettingsStore &settings;
        const AuthorizationProvider &authorization;
        QuorinSpeech &quorinSpeech;
        DiagnosticsRecorder &diagnostics;
    };

    // The own engines come from `makeTranscriber`; `othersAllowChange` says
    // whether the rest of dictation lets the engine change right now.
    SpeechSource(Services services, TranscriberMaker makeTranscriber, std::function<bool()> othersAllowChange,
                 QObject *parent = nullptr);

    const std::shared_ptr<Transcriber> &transcriber() const { return m_transcriber; }
    // The engine's state as published; changed() follows every change.
    const TranscriberState &state() const { return m_state; }
    bool isPreparingModel() const { return m_isPreparingModel; }
    // Names the shared-speech clients of the current source.
    const QUuid &epoch() const { return m_epoch; }
    bool usesSpeechHost() const;
    // No preparation runs and the rest of dictation allows a change.
    bool canChange() const;

    QCoro::Task<void> prepareModel();
    // False when refused or the language is not supported.
    bool changeRecognition(RecognitionMode mode, const std::optional<QString> &languageCode);
    // Both throw QuorinSpeechError::changed() when refused or outdated.
    QCoro::Task<void> checkSpeechHost(QString path);
    QCoro::Task<void> connectSpeechHost(QString path, bool install);
    void useBundledSpeech();
    // Outdates every shared-speech client and a connection under way (sign-out).
    void endEpoch() { m_epoch = QUuid::createUuid(); }

signals:
    void changed();
    // The recognition mode or language changed and the engine with them.
    void recognitionChanged();

private:
    std::shared_ptr<Transcriber> currentTranscriber();
    std::shared_ptr<QuorinSpeechClient> speechClient(const QString &path, const QString &identity, const QUuid &epoch);
    static QCoro::Task<void> checkAccess(QPointer<SpeechSource> self, QUuid epoch);
    void useCurrentTranscriber();
    void reportPreparationProgress(const QUuid &id, bool downloaded, double value);
    template <typename Value> void publish(Value &field, Value value);

    Services m_services;
    TranscriberMaker m_makeTranscriber;
    std::function<bool()> m_othersAllowChange;
    QUuid m_epoch;
    std::shared_ptr<Transcriber> m_transcriber;
    TranscriberState m_state = TranscriberState::modelMissing();
    bool m_isPreparingModel = false;
    std::optional<QUuid> m_preparationID;
};

} // namespace vrell
