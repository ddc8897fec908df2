/*
 * Turns the helper's output, in whatever pieces it arrives, into progress calls and a list of
 * speaker turns. take() buffers the bytes and passes each whole line to parse(). A malformed line
 * sets a lasting flag but reading goes on, while an overrun empties the buffers and makes take()
 * ignore further bytes.
 */
#include "DiarizerHelperReport.h"

#include <cmath>

namespace vrell {
namespace {

// A real line is a few dozen bytes: "segment 5400.125 5403.500 12 0.9876".
constexpr qsizetype maximumLineBytes = 1024;

} // namespace

DiarizerHelperReport::DiarizerHelperReport(qint64 maximumLines, MeetingSpeakerDiarizing::ProgressCallback onProgress)
    : m_maximumLines(maximumLines)
    , m_onProgress(std::move(onProgress))
{
}

void DiarizerHelperReport::take(const QByteArray &bytes)
{
    if (isOverrun())
        return;
    m_pending += bytes;
    qsizetype start = 0;
    qsizetype end = 0;
    // After "progress 1" the loop finds no line break and waits; " 4\n" completes the line and
    // reports 0.25.
    while (!isOverrun() && (end = m_pending.indexOf('\n', start)) >= 0) {
        // The length leaves out the line break, so exactly 1024 bytes still pass.
        if (end - start > maximumLineBytes)
            overrunLine();
        else if (++m_lines > m_maximumLines)
            overrun(QStringLiteral("The diarizer helper wrote more than %1 lines.").arg(m_maximumLines));
        else
            parse(m_pending.sliced(start, end - start));
        start = end + 1;
    }
    if (isOverrun())
        return;
    // Keeps just the unfinished line. Checking its size here stops a helper that sends no line
    // break from growing the buffer without end.
    m_pending.remove(0, start);
    if (m_pending.size() > maximumLineBytes)
        overrunLine();
}

void DiarizerHelperReport::overrun(QString reason)
{
    // The reason must not be empty, as isOverrun() tests this string.
    m_overrun = std::move(reason);
    m_pending = {};
    m_turns = {};
}

void DiarizerHelperReport::overrunLine()
{
    overrun(QStringLiteral("The diarizer helper wrote a line longer than %1 bytes.").arg(maximumLineBytes));
}

void DiarizerHelperReport::parse(const QByteArray &line)
{
    const QList<QByteArray> fields = line.split(' ');
    // Whatever follows "done" spoils the report, even an empty line.
    if (m_done) {
        m_malformed = true;
    } else if (fields.size() == 3 && fields[0] == "progress") {
        bool doneOk = false;
        bool totalOk = false;
        const int done = fields[1].toInt(&doneOk);
        const int total = fields[2].toInt(&totalOk);
        if (!doneOk || !totalOk)
            m_malformed = true;
        else if (m_onProgress)
            m_onProgress(total >= 1 ? double(done) / double(total) : 0.0);
    } else if (fields.size() == 5 && fields[0] == "segment") {
        bool ok[4] = {};
        const double start = fields[1].toDouble(&ok[0]);
        const double end = fields[2].toDouble(&ok[1]);
        const int speaker = fields[3].toInt(&ok[2]);
        // The library's confidence in the segment's speaker label is the
        // turn's quality.
        const float quality = fields[4].toFloat(&ok[3]);
        if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || !std::isfinite(start) || !std::isfinite(end))
            m_malformed = true;
        else
            m_turns.push_back({QString::number(speaker), start, end, quality});
    } else if (line == "done") {
        m_done = true;
    } else {
        m_malformed = true;
    }
}

} // namespace vrell
