#pragma once

#include "SpeakerSeparation/MeetingSpeakerDiarizing.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace vrell {

// What the diarizer helper tells on standard output ("progress DONE TOTAL",
// "segment START END SPEAKER CONFIDENCE", then "done"), read one line at a
// time as the bytes arrive, up to what a diarization of the recording could
// say: a longer line or more lines stop the run and drop what was kept.
class DiarizerHelperReport {
public:
    DiarizerHelperReport(qint64 maximumLines, MeetingSpeakerDiarizing::ProgressCallback onProgress);
    void take(const QByteArray &bytes);

    bool isComplete() const { return m_done && !m_malformed && m_pending.isEmpty() && !isOverrun(); }
    bool isMalformed() const { return m_malformed; }
    bool isOverrun() const { return !m_overrun.isEmpty(); }
    // Why the helper was stopped for saying too much.
    const QString &overrunReason() const { return m_overrun; }
    std::vector<SpeakerTurn> takeTurns() { return std::move(m_turns); }

private:
    // Drops what was kept: the run has failed.
    void overrun(QString reason);
    void overrunLine();
    void parse(const QByteArray &line);

    qint64 m_maximumLines;
    MeetingSpeakerDiarizing::ProgressCallback m_onProgress;
    QByteArray m_pending;
    qint64 m_lines = 0;
    std::vector<SpeakerTurn> m_turns;
    bool m_done = false;
    bool m_malformed = false;
    QString m_overrun;
};

} // namespace vrell
