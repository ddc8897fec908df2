/*
 * Names the speaker of each transcript segment by comparing its times with the diarizer's turns.
 * assign() first filters and sorts the turns, then numbers the speakers from that order, and last
 * looks for a winner for each segment of the other track. A segment without a clear winner stays
 * with the general "others" speaker, so the result has as many segments as the input, in the same
 * order.
 */
#include "SpeakerAssignment.h"

#include "TextUtilities.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace vrell::SpeakerAssignment {
namespace {

// Ids are the same when canonically equivalent, and ordered by the code
// points of their composed forms.
struct IdOrder {
    bool operator()(const QString &a, const QString &b) const { return Text::compareCodePoints(a, b) < 0; }
};

struct SelectedTurn {
    QString id; // composed form
    double start;
    double end;
};

bool isReliable(const Turn &turn, const Configuration &configuration)
{
    return !turn.speakerID.isEmpty() && std::isfinite(turn.start) && std::isfinite(turn.end) && turn.start >= 0
        && turn.start < turn.end && std::isfinite(turn.quality) && turn.quality >= configuration.minimumQuality;
}

std::vector<SelectedTurn> selectedTurns(const std::vector<Turn> &turns, const Configuration &configuration)
{
    std::vector<SelectedTurn> selected;
    for (const Turn &turn : turns) {
        if (isReliable(turn, configuration))
            selected.push_back({Text::nfc(turn.speakerID), turn.start, turn.end});
    }
    // A full ordering by start, end and id makes the speaker numbers independent of the order in
    // which the turns arrive.
    std::stable_sort(selected.begin(), selected.end(), [](const SelectedTurn &a, const SelectedTurn &b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.end != b.end)
            return a.end < b.end;
        return IdOrder{}(a.id, b.id);
    });
    return selected;
}

// The winner's id, if one speaker's best single turn clearly covers the segment.
std::optional<QString> winner(const MeetingSegment &segment, const std::vector<SelectedTurn> &turns,
                              const Configuration &configuration)
{
    // Above zero, because assign() passes only segments whose start lies before their end; the
    // divisions below rely on it.
    const double duration = segment.end - segment.start;
    std::map<QString, double, IdOrder> bestOverlap;
    for (const SelectedTurn &turn : turns) {
        if (!(turn.start < segment.end && segment.start < turn.end))
            continue;
        const double overlap = std::min(segment.end, turn.end) - std::max(segment.start, turn.start);
        double &best = bestOverlap[turn.id];
        // Keeps the longest single overlap, not the sum: turns of 2 and 3 seconds by one speaker
        // count as 3.
        best = std::max(best, overlap);
    }
    if (bestOverlap.empty())
        return std::nullopt;
    std::vector<std::pair<QString, double>> ranked(bestOverlap.begin(), bestOverlap.end());
    // Larger overlap first; equal overlaps keep ascending id order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    const double best = ranked[0].second;
    if (best < std::max(configuration.minimumOverlapDuration, 0.0)
        || best / duration < std::max(configuration.minimumCoverage, 0.0))
        return std::nullopt;
    // The runner-up must be clearly behind. In a 10 second segment with overlaps of 6 and 3, the
    // coverage is 0.6 and the margin 0.3; an exact tie has no winner even when the required margin
    // is zero.
    if (ranked.size() > 1) {
        const double second = ranked[1].second;
        if (!(best > second) || (best - second) / duration < std::max(configuration.minimumMargin, 0.0))
            return std::nullopt;
    }
    return ranked[0].first;
}

} // namespace

// The prefix keeps a diarizer's id from colliding with the fixed "you" and "others"; an id of "A"
// becomes "speaker:QQ". The bytes are encoded as given, so equivalent spellings share a key only
// if the caller composes them first, as selectedTurns() does.
QString speakerKey(const QString &diarizerID)
{
    const QByteArray encoded = diarizerID.toUtf8().toBase64(QByteArray::Base64UrlEncoding
                                                            | QByteArray::OmitTrailingEquals);
    return QStringLiteral("speaker:") + QString::fromLatin1(encoded);
}

Assignment assign(const std::vector<MeetingSegment> &segments, const std::vector<Turn> &turns,
                  const Configuration &configuration)
{
    const std::vector<SelectedTurn> selected = selectedTurns(turns, configuration);
    // Numbers follow the first selected turn of each speaker, whether or not
    // the speaker wins a segment later.
    std::map<QString, QString> labels;
    for (const SelectedTurn &turn : selected) {
        const QString key = speakerKey(turn.id);
        // Turns by B, A and B again make B "Speaker 1" and A "Speaker 2".
        if (!labels.contains(key))
            labels.emplace(key, QStringLiteral("Speaker %1").arg(labels.size() + 1));
    }

    Assignment assignment;
    assignment.roster = {{QStringLiteral("you"), QStringLiteral("You")},
                         {QStringLiteral("others"), QStringLiteral("Others")}};
    assignment.segments.reserve(segments.size());
    for (MeetingSegment segment : segments) {
        if (segment.track == MeetingTrack::you) {
            segment.speakerID = QStringLiteral("you");
            assignment.segments.push_back(std::move(segment));
            continue;
        }
        segment.speakerID = QStringLiteral("others");
        if (std::isfinite(segment.start) && std::isfinite(segment.end) && segment.start >= 0
            && segment.start < segment.end) {
            if (const std::optional<QString> id = winner(segment, selected, configuration)) {
                segment.speakerID = speakerKey(*id);
                // The lookup cannot miss, since the winner comes from the same selected turns as
                // the labels. Only winners enter the roster, so it may hold "Speaker 2" without
                // "Speaker 1".
                assignment.roster.insert(segment.speakerID, labels.at(segment.speakerID));
            }
        }
        assignment.segments.push_back(std::move(segment));
    }
    return assignment;
}

} // namespace vrell::SpeakerAssignment
