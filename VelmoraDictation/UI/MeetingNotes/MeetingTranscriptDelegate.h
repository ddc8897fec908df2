#pragma once

#include <QHash>
#include <QRect>
#include <QStyledItemDelegate>
#include <QUuid>

class QAbstractItemView;

namespace vrell {

// Draws one transcript line of the transcript list: the speaker and the time
// above the text, and for a summary source its tinted card, leading bar and
// "Summary source" mark. Lines sit in a column at most 760 points wide,
// centred in the list. A line's height is measured once per column width and
// kept, so that a list of thousands of lines lays out from the kept heights.
// A clicked line opens its text in a read-only editor for selecting and
// copying; a renameable speaker's name is a button.
class MeetingTranscriptDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int columnWidth = 760;
    static constexpr int padding = 20;
    static constexpr int lineSpacing = 20;

    struct Geometry {
        QRect card;
        QRect speaker;
        QRect time;
        QRect text;
        QRect source;
        int height = 0;
    };

    MeetingTranscriptDelegate(QAbstractItemView &view, bool increasedContrast);

    // Marked lines are drawn for the contrast preference from the next paint on.
    void setIncreasedContrast(bool increasedContrast) { m_increasedContrast = increasedContrast; }
    bool increasedContrast() const { return m_increasedContrast; }

    // Where the parts of the line at `index` lie when its row starts at `top`.
    Geometry geometry(const QModelIndex &index, int top) const;
    // Forgets the kept heights of these lines, or of every line.
    void forget(const QList<QUuid> &segmentIDs);
    void forgetAll();
    // How many lines were measured since the delegate was made.
    qsizetype measuredLines() const { return m_measured; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

signals:
    void renameRequested(const QString &speakerID);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    QRect column(int top, int height) const;
    int measure(const QModelIndex &index) const;

    QAbstractItemView &m_view;
    bool m_increasedContrast;
    mutable QHash<QUuid, int> m_heights;
    mutable int m_heightsWidth = -1;
    mutable qsizetype m_measured = 0;
};

} // namespace vrell
