#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vrell {

class JsonReader;

// What the compute application's speech host reports about itself and
// grants this client.
struct QuorinSpeechCapabilities {
    struct Model {
        QString id;
        bool installed = false;
        // Missing counts as not ready.
        bool ready = false;
    };
    struct Grant {
        QStringList modelIds;
        QStringList modes;
    };

    qint64 protocolVersion = 0;
    bool available = false;
    std::optional<QString> reason;
    std::optional<QString> compute;
    std::optional<bool> experimental;
    QList<Model> models;
    Grant grant;

    // Throws JsonDecodeError for a missing or mistyped member.
    static QuorinSpeechCapabilities fromJson(const JsonReader &reader);

    // Protocol 1, at most two models, only known model ids and exactly the
    // "transcribe" mode granted; else QuorinSpeechError::access.
    void requireSupported() const;
    // Granted (else access) and available, else the host's reason when it is
    // 1 to 512 UTF-8 bytes long, else unavailable.
    void requireAvailable(const QString &modelID) const;
    // Installed and ready, else unavailable.
    void requireReady(const QString &modelID) const;
};

} // namespace vrell
