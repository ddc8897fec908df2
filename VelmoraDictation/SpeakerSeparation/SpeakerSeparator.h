#pragma once

#include "CancellationToken.h"
#include "MeetingSpeakerDiarizing.h"
#include "Meetings/MeetingSegment.h"
#include "UserFacingError.h"

#include <QUrl>
#include <QUuid>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace vrell {

// After a meeting, relabels the "others" segments by voice: runs a diarizer
// over the system-audio recording and lets the labeller give each segment
// the speaker that clearly dominates it. Loading is a step of its own;
// separation never loads and never fails outright, it falls back to the plain
// track labels with a note. One preparation or separation at a time; cancel()
// ends the separator for good. Main thread only; the loading and the
// diarization run as background work it tracks and can cancel.
class SpeakerSeparator : public std::enable_shared_from_this<SpeakerSeparator> {
public:
    using ProgressCallback = std::function<void(double)>;
    // Makes a ready diarizer; progress may come from any thread.
    using Loader = std::function<QCoro::Task<std::shared_ptr<MeetingSpeakerDiarizing>>(
        bool allowDownloads, ProgressCallback onProgress, CancellationToken token)>;

    // Segments relabelled by the turns, and the roster of speaker keys to
    // display names; with no turns every segment keeps its track's label.
    struct Labelling {
        std::vector<MeetingSegment> segments;
        std::map<QString, QString> roster;
    };
    using Labeller =
        std::function<Labelling(const std::vector<MeetingSegment> &segments, const std::vector<SpeakerTurn> &turns)>;

    struct Result {
        QUuid sessionID;
        // In the order of the input; empty when cancelled.
        std::vector<MeetingSegment> segments;
        std::map<QString, QString> roster;
        std::optional<QString> message;
        bool cancelled = false;
    };

    class SeparationError : public UserFacingError {
    public:
        enum class Kind { busy };
        explicit SeparationError(Kind kind);
        Kind kind() const { return m_kind; }
        friend bool operator==(const SeparationError &a, const SeparationError &b) { return a.m_kind == b.m_kind; }

    private:
        Kind m_kind;
    };

    static std::shared_ptr<SpeakerSeparator> make(Loader loader, Labeller labeller);

    // A diarizer is loaded and the separator was not cancelled.
    bool isReady() const;

    // Loads the diarizer once; a loaded one reports 1.0 at once, also while a
    // separation runs. Throws CancelledError, SeparationError (a preparation
    // runs already) or the loader's error.
    QCoro::Task<void> prepare(bool allowDownloads, ProgressCallback onProgress, CancellationToken caller = {});

    QCoro::Task<Result> separate(std::vector<MeetingSegment> segments, QUrl systemAudioURL, QUuid sessionID,
                                 ProgressCallback onProgress, CancellationToken caller = {});

    // Ends the separator for good: stops the running work, waits for it and
    // drops the diarizer.
    QCoro::Task<void> cancel();

private:
    struct OperationToken;
    template <typename T> struct Background;

    SpeakerSeparator(Loader loader, Labeller labeller);

    bool isBusy() const { return m_preparation != nullptr || m_processing != nullptr; }
    Result fallback(const std::vector<MeetingSegment> &segments, const QUuid &sessionID, const QString &message) const;
    // Passes finite values, clamped to 0...1, while the operation is active.
    static ProgressCallback forwarder(std::shared_ptr<OperationToken> operation, ProgressCallback onProgress);
    void endOperation(const std::shared_ptr<OperationToken> &operation);

    const Loader m_loader;
    const Labeller m_labeller;
    std::shared_ptr<MeetingSpeakerDiarizing> m_engine;
    std::shared_ptr<Background<std::shared_ptr<MeetingSpeakerDiarizing>>> m_preparation;
    std::shared_ptr<Background<std::vector<SpeakerTurn>>> m_processing;
    std::shared_ptr<OperationToken> m_operation;
    bool m_cancelled = false;
};

} // namespace vrell
