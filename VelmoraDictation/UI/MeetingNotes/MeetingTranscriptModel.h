#pragma once

#include "Meetings/MeetingModels.h"

#include <QAbstractListModel>
#include <QList>
#include <QMap>
#include <QSet>
#include <QUuid>

namespace vrell {

// The transcript lines shown, one row each, for the transcript list. New
// lines at the end are inserted as rows, so that a growing live transcript
// costs the list one new row per line instead of a new layout of all.
class MeetingTranscriptModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        speakerIDRole = Qt::UserRole + 1,
        speakerNameRole,
        // "1:02:05"
        clockRole,
        highlightedRole,
        renameableRole,
        segmentIDRole,
    };

    using QAbstractListModel::QAbstractListModel;

    // The lines to show, in order, with the roster that names their speakers.
    void setLines(const QList<MeetingSegment> &lines, const QMap<QString, QString> &roster);
    void setHighlighted(const QSet<QUuid> &highlighted);

    const QList<MeetingSegment> &lines() const { return m_lines; }
    int rowOf(const QUuid &segmentID) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // The rows whose look may have changed in size (text, name or mark).
    void linesChanged(const QList<QUuid> &segmentIDs);

private:
    QString nameOf(const QString &speakerID) const;
    bool sameLine(const MeetingSegment &a, const MeetingSegment &b) const;

    QList<MeetingSegment> m_lines;
    QMap<QString, QString> m_roster;
    QSet<QUuid> m_highlighted;
    QHash<QUuid, int> m_rows;
};

} // namespace vrell
