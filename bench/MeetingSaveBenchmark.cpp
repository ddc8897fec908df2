// The cost of saving a running meeting at every new transcript segment: a
// three-hour meeting's 5,000 segments saved one by one into a private
// library in a temporary state folder. Prints the mean time per save over
// the first and the last 100 saves; the last should cost at most 3x the
// first.
// Usage: vrell-bench-meeting-save [segments]
#include "Meetings/MeetingStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir state;
    if (!state.isValid())
        return 2;
    ::setenv("VELMORA_DICTATION_STATE_DIR", state.path().toLocal8Bit().constData(), 1);

    const int segmentCount = argc > 1 ? std::max(2, std::atoi(argv[1])) : 5000;
    const int window = std::min(100, segmentCount / 2);
    vrell::MeetingStore store(QStringLiteral("benchmark-user"), state.path());
    vrell::MeetingRecord record;
    record.id = QUuid::createUuid();
    record.startedAt = 800'000'000;
    record.updatedAt = record.startedAt;
    record.roster = {{QStringLiteral("you"), QStringLiteral("You")},
                     {QStringLiteral("others"), QStringLiteral("Others")}};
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
        segment.text = QStringLiteral("This is what was said in utterance number %1 of the meeting.").arg(index);
        segment.confidence = 0.9;
        segment.languageCode = QStringLiteral("en");
        record.segments.append(segment);
        record.updatedAt = record.startedAt + segment.end;
        timer.start();
        store.save(record);
        nanoseconds.push_back(timer.nsecsElapsed());
    }
    const auto meanMicroseconds = [&nanoseconds, window](std::size_t from) {
        qint64 total = 0;
        for (std::size_t index = from; index < from + window; ++index)
            total += nanoseconds[index];
        return double(total) / window / 1000.0;
    };
    const double first = meanMicroseconds(0);
    const double last = meanMicroseconds(nanoseconds.size() - window);
    std::printf("saves: %d\nfirst %d: %.1f us per save\nlast %d: %.1f us per save\nratio: %.2f (goal: at most 3)\n",
                segmentCount, window, first, window, last, last / first);
    return 0;
}
