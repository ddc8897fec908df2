#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace vrell {

// A timed piece of a transcript.
struct TranscriptionSegment {
    QString text;
    double start = 0;
    double end = 0;
    // "word" for word timings, "segment" for decoded segments.
    QString granularity;

    friend bool operator==(const TranscriptionSegment &, const TranscriptionSegment &) = default;
};

// What an engine recognised in one piece of audio. Also the final reply body
// of the compute application's shared speech.
struct Transcription {
    QString text;
    float confidence = 0;
    double audioDuration = 0;
    double processingTime = 0;
    QList<TranscriptionSegment> segments;
    std::optional<QString> languageCode;

    // "languageCode" only when present; unknown members are ignored when
    // reading, "segments" is required. Throws JsonDecodeError.
    QJsonObject toJson() const;
    static Transcription fromJson(const QJsonObject &object);
    QByteArray toJsonBytes() const;
    static Transcription fromJsonBytes(const QByteArray &bytes);
};

// A live preview: text that will not change any more, then text a later
// preview may still replace.
struct LiveTranscript {
    QString confirmed;
    QString volatileText;

    // Both parts joined by one space when both are non-empty.
    QString full() const;

    QJsonObject toJson() const;
    static LiveTranscript fromJson(const QJsonObject &object);

    friend bool operator==(const LiveTranscript &, const LiveTranscript &) = default;
};

} // namespace vrell
