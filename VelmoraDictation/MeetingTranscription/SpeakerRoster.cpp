/*
 * Keeps the map from speaker id to display name valid while it is loaded, extended and edited.
 * Stored labels and renames pass through the same cleaning, and a refused name leaves that id out
 * or unchanged. Numbered names skip the cleaning and are instead compared with the names already
 * in the map, so labels loaded by the constructor keep their numbers.
 */
#include "SpeakerRoster.h"

#include "TextUtilities.h"
#include "UuidText.h"

#include <QStringList>
#include <algorithm>

namespace vrell {
namespace {

// Counted in grapheme clusters, so a letter with combining accents uses up one place, not several.
constexpr qsizetype longestName = 80;

const QString you = QStringLiteral("you");
const QString others = QStringLiteral("others");

bool isWhiteSpace(const QString &character)
{
    const QList<uint> scalars = character.toUcs4();
    return !scalars.isEmpty() && QChar::isSpace(char32_t(scalars.front()));
}

bool isControlOrFormat(uint scalar)
{
    const QChar::Category category = QChar::category(char32_t(scalar));
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

} // namespace

SpeakerRoster::SpeakerRoster(const QMap<QString, QString> &labels)
{
    for (auto entry = labels.begin(); entry != labels.end(); ++entry) {
        if (entry.key().isEmpty())
            continue;
        if (const std::optional<QString> name = cleanName(entry.value()))
            m_labels.insert(entry.key(), *name);
    }
    // Written after the loop, so stored entries under these two ids are overwritten whatever they
    // say.
    m_labels.insert(you, QStringLiteral("You"));
    m_labels.insert(others, QStringLiteral("Others"));
}

std::optional<QString> SpeakerRoster::cleanName(const QString &name)
{
    // White space is judged by a character's first scalar, so a carriage
    // return and line feed pair is one separator.
    QStringList pieces;
    QString piece;
    for (const QString &character : Text::graphemeClusters(name)) {
        if (isWhiteSpace(character)) {
            if (!piece.isEmpty())
                pieces.append(std::exchange(piece, {}));
        } else {
            piece.append(character);
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    const QString joined = pieces.join(QLatin1Char(' '));
    if (joined.isEmpty() || Text::graphemeCount(joined) > longestName)
        return std::nullopt;
    // Tabs and line breaks have already become spaces here. What this still refuses is, for
    // example, a zero-width joiner, so emoji joined with one are turned down.
    const QList<uint> scalars = joined.toUcs4();
    if (std::any_of(scalars.begin(), scalars.end(), isControlOrFormat))
        return std::nullopt;
    return joined;
}

void SpeakerRoster::registerSegments(const std::vector<MeetingSegment> &segments)
{
    std::vector<MeetingSegment> ordered = segments;
    // Equal start times fall back to the id text, so the numbering does not depend on the input
    // order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const MeetingSegment &a, const MeetingSegment &b) {
        if (a.start != b.start)
            return a.start < b.start;
        return UuidText::format(a.id) < UuidText::format(b.id);
    });
    int number = 1;
    auto shown = [this](int candidate) {
        const QString name = QStringLiteral("Speaker %1").arg(candidate);
        return std::any_of(m_labels.begin(), m_labels.end(), [&](const QString &label) { return label == name; });
    };
    for (const MeetingSegment &segment : ordered) {
        if (segment.track != MeetingTrack::others || segment.speakerID.isEmpty()
            || m_labels.contains(segment.speakerID))
            continue;
        // With "Speaker 1" and "Speaker 3" taken, two new ids get "Speaker 2" and "Speaker 4".
        while (shown(number))
            ++number;
        m_labels.insert(segment.speakerID, QStringLiteral("Speaker %1").arg(number));
        ++number;
    }
}

bool SpeakerRoster::rename(const QString &speakerID, const QString &name)
{
    if (speakerID == you || speakerID == others || !m_labels.contains(speakerID))
        return false;
    const std::optional<QString> clean = cleanName(name);
    if (!clean)
        return false;
    m_labels.insert(speakerID, *clean);
    return true;
}

} // namespace vrell
