/*
 * Holds the transcript lines as list rows and turns each new set of lines into the smallest change
 * it can report. setLines() either resets the model or updates the kept rows in place and inserts
 * the rest at the end. m_rows maps segment ids to rows and must stay in step with m_lines, since
 * rowOf() and the highlight updates rely on it. Names and marks aren't stored in the lines: data()
 * looks them up in the roster and the highlighted set.
 */
#include "MeetingTranscriptModel.h"

#include "MeetingPresentation.h"
#include "TranscriptPresentation.h"

namespace vrell {

QString MeetingTranscriptModel::nameOf(const QString &speakerID) const
{
    // A speaker missing from the roster is shown by its id.
    return m_roster.value(speakerID, speakerID);
}

bool MeetingTranscriptModel::sameLine(const MeetingSegment &a, const MeetingSegment &b) const
{
    return a.id == b.id && a.speakerID == b.speakerID && a.start == b.start && a.text == b.text;
}

void MeetingTranscriptModel::setLines(const QList<MeetingSegment> &lines, const QMap<QString, QString> &roster)
{
    const bool rosterChanged = roster != m_roster;
    m_roster = roster;
    const qsizetype kept = m_lines.size();
    // The rows can stay only if the old ids are a prefix of the new ones. With A, B shown, A, B, C
    // keeps both rows and inserts one; A, C or A alone resets the model.
    bool sameIDs = lines.size() >= kept;
    for (qsizetype row = 0; sameIDs && row < kept; ++row)
        sameIDs = lines.at(row).id == m_lines.at(row).id;
    if (!sameIDs) {
        beginResetModel();
        m_lines = lines;
        m_rows.clear();
        for (qsizetype row = 0; row < m_lines.size(); ++row)
            m_rows.insert(m_lines.at(row).id, int(row));
        endResetModel();
        return;
    }

    QList<QUuid> changed;
    int first = -1;
    int last = -1;
    for (qsizetype row = 0; row < kept; ++row) {
        // Names come from the roster, so a changed roster counts every kept row as changed, even
        // if its line is the same.
        if (rosterChanged || !sameLine(lines.at(row), m_lines.at(row))) {
            changed.append(lines.at(row).id);
            first = first < 0 ? int(row) : first;
            last = int(row);
        }
    }
    if (!changed.isEmpty()) {
        // One range spans all the changes. If rows 2 and 5 differ, rows 2 to 5 are copied and
        // reported in dataChanged, but linesChanged names only those two ids.
        for (qsizetype row = first; row <= last; ++row)
            m_lines[row] = lines.at(row);
        // Sent before dataChanged, so that a listener can drop what it remembers about these lines
        // before the views react.
        emit linesChanged(changed);
        emit dataChanged(index(first), index(last));
    }
    if (lines.size() > kept) {
        beginInsertRows({}, int(kept), int(lines.size() - 1));
        for (qsizetype row = kept; row < lines.size(); ++row) {
            m_lines.append(lines.at(row));
            m_rows.insert(lines.at(row).id, int(row));
        }
        endInsertRows();
    }
}

void MeetingTranscriptModel::setHighlighted(const QSet<QUuid> &highlighted)
{
    if (highlighted == m_highlighted)
        return;
    // Only ids whose mark flips are affected: going from {A, B} to {B, C} touches A and C.
    const QSet<QUuid> affected = (highlighted - m_highlighted) | (m_highlighted - highlighted);
    m_highlighted = highlighted;
    for (const QUuid &id : affected) {
        const int row = rowOf(id);
        // An id without a row stays in m_highlighted, so its line is marked if it is added later.
        if (row < 0)
            continue;
        emit linesChanged({id});
        emit dataChanged(index(row), index(row));
    }
}

int MeetingTranscriptModel::rowOf(const QUuid &segmentID) const
{
    return m_rows.value(segmentID, -1);
}

int MeetingTranscriptModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

Qt::ItemFlags MeetingTranscriptModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Editable only in the sense that a clicked line opens its text for
    // selection; nothing is ever written back.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

QVariant MeetingTranscriptModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    const MeetingSegment &line = m_lines.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return line.text;
    case Qt::AccessibleTextRole:
        return QStringLiteral("%1, %2, %3")
            .arg(nameOf(line.speakerID),
                 TranscriptPresentation::timeAccessibleName(MeetingPresentation::duration(line.start)), line.text);
    case speakerIDRole:
        return line.speakerID;
    case speakerNameRole:
        return nameOf(line.speakerID);
    case clockRole:
        return MeetingPresentation::duration(line.start);
    case highlightedRole:
        return m_highlighted.contains(line.id);
    case renameableRole:
        return TranscriptPresentation::isRenameable(m_roster, line.speakerID);
    case segmentIDRole:
        return line.id;
    default:
        return {};
    }
}

} // namespace vrell
