// The cost of a live transcript that grows to a three-hour meeting: 5,000
// segments appended one by one to the transcript tab while it follows the
// newest line, each append followed by the event-loop turn that lays out,
// scrolls and paints it. Prints the mean time per append over the first and
// the last 100 appends and over all of them; the last should stay well
// under a frame (16 ms). Runs on Qt's offscreen platform unless told.
// Usage: vrell-bench-transcript-append [segments]
#include "UI/MeetingNotes/MeetingTranscriptView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char *argv[])
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);

    const int segmentCount = argc > 1 ? std::max(2, std::atoi(argv[1])) : 5000;
    const int window = std::min(100, segmentCount / 2);
    vrell::MeetingRecord record;
    record.id = QUuid::createUuid();
    record.status = vrell::MeetingStatus::recording;
    record.roster = {{QStringLiteral("you"), QStringLiteral("You")},
                     {QStringLiteral("others"), QStringLiteral("Others")}};
    vrell::MeetingTranscriptView view(record, {}, {});
    view.resize(900, 700);
    view.show();
    QApplication::processEvents();

    std::vector<qint64> nanoseconds;
    nanoseconds.reserve(segmentCount);
    QElapsedTimer timer;
    for (int index = 0; index < segmentCount; ++index) {
        vrell::MeetingSegment segment;
        segment.id = QUuid::createUuid();
        segment.track = index % 2 ? vrell::MeetingTrack::others : vrell::MeetingTrack::you;
        segment.speakerID = vrell::MeetingTracks::rawValue(segment.track);
        segment.start = index * 2.16;
        segment.end = segment.start + 2;
        segment.text = QStringLiteral("This is what was said in utterance number %1 of the meeting, long enough to "
                                      "wrap onto a second line of the transcript.")
                           .arg(index);
        record.segments.append(segment);
        timer.start();
        view.setRecord(record);
        QApplication::processEvents();
        view.repaint();
        nanoseconds.push_back(timer.nsecsElapsed());
    }
    const auto meanMilliseconds = [&nanoseconds](std::size_t from, std::size_t count) {
        qint64 total = 0;
        for (std::size_t index = from; index < from + count; ++index)
            total += nanoseconds[index];
        return double(total) / double(count) / 1e6;
    };
    std::printf("appends: %d\nfirst %d: %.2f ms per append\nlast %d: %.2f ms per append\nall: %.2f ms per append\n",
                segmentCount, window, meanMilliseconds(0, window), window,
                meanMilliseconds(nanoseconds.size() - window, window), meanMilliseconds(0, nanoseconds.size()));
    return 0;
}
