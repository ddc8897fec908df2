/*
 * Paints transcript lines and answers for their size, editor, clicks and tool tips, with one
 * calculation of where the parts lie. geometry works out the rectangles from the model's roles and
 * the viewport's width; painting, hit tests and the editor's placement call it with the row's top,
 * so what is drawn and what is clicked agree. sizeHint goes through measure, which keeps a height
 * per segment id until the viewport's width changes. A kept height does not notice a new text,
 * speaker name or mark, so forget has to be called for such lines before the view asks for their
 * size again.
 */
#include "MeetingTranscriptDelegate.h"

#include "MeetingTranscriptModel.h"
#include "MeetingViewParts.h"
#include "TranscriptPresentation.h"
#include "UI/Brand/PhosphorImages.h"
#include "UI/Brand/VelmoraBrand.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolTip>
#include <cmath>

namespace vrell {
namespace {

// Space between the card's edge and its content, on all four sides.
constexpr int inset = 12;
constexpr int headerSpacing = 12;
constexpr int partSpacing = 7;
// Used by the painted text, its measured height and the editor alike; a different value in one of
// them would shift the lines when a line is opened.
constexpr qreal extraLineSpacing = 4;
// A longer name stops after the second line, both in the measured height and in the drawing.
constexpr int maximumNameLines = 2;
constexpr int markIconSize = 14;

// The font functions here serve measuring and painting both. A font changed in only one of the two
// would make text overrun its rectangle or leave a gap.
QFont nameFont()
{
    return VelmoraBrand::systemFont(13, QFont::DemiBold);
}

QFont timeFont()
{
    QFont font = VelmoraBrand::systemFont(12, QFont::Normal);
    MeetingViewParts::useTabularDigits(font);
    return font;
}

QFont textFont()
{
    return VelmoraBrand::systemFont(15, QFont::Normal);
}

QFont markFont()
{
    return VelmoraBrand::font(VelmoraBrand::TextStyle::caption2);
}

const QString summarySource = QStringLiteral("Summary source");

// Lays `layout` out in lines of `width`, at most `maximumLines` (0: all),
// `extra` points apart; returns the height taken.
int layOut(QTextLayout &layout, int width, qreal extra, int maximumLines = 0)
{
    QTextOption option;
    // Breaks between words where possible, but inside a word that is wider than the column, so
    // that long words do not run out of the card.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    int lines = 0;
    while (maximumLines == 0 || lines < maximumLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines > 0)
            y += extra;
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    layout.endLayout();
    // Rounded up, so a fractional height does not cut into the last line.
    return int(std::ceil(y));
}

int textHeight(const QString &text, const QFont &font, int width, qreal extra, int maximumLines = 0)
{
    QTextLayout layout(text, font);
    return layOut(layout, width, extra, maximumLines);
}

// Lays the text out again by the same steps as textHeight, so the lines break as measured only if
// the rectangle has the width that was measured. The height of the rectangle is not enforced.
void drawText(QPainter &painter, const QString &text, const QFont &font, const QRect &rect, qreal extra,
              int maximumLines = 0)
{
    QTextLayout layout(text, font);
    layOut(layout, rect.width(), extra, maximumLines);
    layout.draw(&painter, rect.topLeft());
}

// The selectable text of an opened line: read-only, laid out like the
// painted line, and deaf to the keys that move through the list.
class TranscriptLineEditor final : public QTextEdit {
public:
    explicit TranscriptLineEditor(QWidget *parent)
        : QTextEdit(parent)
    {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        // The editor is given the full height of the text, so there is nothing to scroll, and a
        // bar would narrow the lines and change where they break.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFont(textFont());
        // The editor's background is see-through, so the tint of a marked or selected row stays
        // visible behind the text.
        viewport()->setAutoFillBackground(false);
        setAttribute(Qt::WA_TranslucentBackground);
        setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
        // The default document margin would push the text away from where the painted line starts.
        document()->setDocumentMargin(0);
    }

    void showLine(const QString &text)
    {
        setPlainText(text);
        // Merged after setPlainText, so that the spacing reaches every block of the new text.
        QTextBlockFormat format;
        format.setLineHeight(extraLineSpacing, QTextBlockFormat::LineDistanceHeight);
        QTextCursor all(document());
        all.select(QTextCursor::Document);
        all.mergeBlockFormat(format);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Copy and select all are handled here. Other keys are ignored, which passes them to the
        // parent widget, so arrow keys reach the list.
        if (event == QKeySequence::Copy || event == QKeySequence::SelectAll) {
            QTextEdit::keyPressEvent(event);
            return;
        }
        event->ignore();
    }
};

} // namespace

// The view is also the delegate's parent and deletes it, so the reference to the view holds for
// the delegate's life.
MeetingTranscriptDelegate::MeetingTranscriptDelegate(QAbstractItemView &view, bool increasedContrast)
    : QStyledItemDelegate(&view)
    , m_view(view)
    , m_increasedContrast(increasedContrast)
{
}

// A viewport 1000 wide leaves 960 between the paddings, so the column is 760 wide and starts at 20
// + 100 = 120. At 500 it takes the full 460 and starts at 20. Below 40 the width is 0, not
// negative.
QRect MeetingTranscriptDelegate::column(int top, int height) const
{
    const int available = std::max(0, m_view.viewport()->width() - 2 * padding);
    const int width = std::min(columnWidth, available);
    return QRect(padding + (available - width) / 2, top, width, height);
}

// Walks down the row with y: header, text, the mark if there is one, then the bottom inset. With a
// name 16 high and a text 18 high, an unmarked row is 12 + 16 + 7 + 18 + 12 + 20 = 85 high, and
// the first row 105 with its top padding.
MeetingTranscriptDelegate::Geometry MeetingTranscriptDelegate::geometry(const QModelIndex &index, int top) const
{
    Geometry parts;
    const int cardTop = top + (index.row() == 0 ? padding : 0);
    const QRect lane = column(cardTop, 0);
    const int left = lane.left() + inset;
    // At least 1, so that the text layout has a positive width even in a very narrow list.
    const int width = std::max(1, lane.width() - 2 * inset);

    const QString clock = index.data(MeetingTranscriptModel::clockRole).toString();
    const QFontMetrics timeMetrics(timeFont());
    const QFontMetrics nameMetrics(nameFont());
    const int timeWidth = timeMetrics.horizontalAdvance(clock) + 1;
    // The time is placed first and the name gets the rest: in a lane of 760 the content is 736
    // wide, and a time 40 wide leaves 680.
    const int nameWidth = std::max(1, width - timeWidth - headerSpacing - 4);
    const QString name = index.data(MeetingTranscriptModel::speakerNameRole).toString();
    const int nameHeight = std::max(nameMetrics.height(), textHeight(name, nameFont(), nameWidth, 0, maximumNameLines));
    // Shrunk to the name itself, so that clicks and tool tips in the blank space beside a short
    // name do not count as on it. A name that wraps keeps the full width.
    const int usedNameWidth = std::min(nameWidth, nameMetrics.horizontalAdvance(name) + 1);

    int y = cardTop + inset;
    parts.speaker = QRect(left, y, usedNameWidth, nameHeight);
    // The time shares the name's first baseline.
    parts.time = QRect(left + width - timeWidth, y + nameMetrics.ascent() - timeMetrics.ascent(), timeWidth,
                       timeMetrics.height());
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. The header ends at
    // whichever reaches lower, the name or the time.
    y += std::max(nameHeight, parts.time.bottom() + 1 - y) + partSpacing;

    const int bodyHeight = textHeight(index.data(Qt::DisplayRole).toString(), textFont(), width, extraLineSpacing);
    parts.text = QRect(left, y, width, std::max(bodyHeight, QFontMetrics(textFont()).height()));
    y += parts.text.height();
    // The mark makes the row taller, so a line whose highlight changes needs its kept height
    // forgotten.
    if (index.data(MeetingTranscriptModel::highlightedRole).toBool()) {
        y += partSpacing;
        parts.source = QRect(left, y, width, std::max(markIconSize, QFontMetrics(markFont()).height()));
        y += parts.source.height();
    }
    y += inset;
    parts.card = QRect(lane.left(), cardTop, lane.width(), y - cardTop);
    parts.height = y - top + lineSpacing;
    return parts;
}

// Heights are kept by segment id, not by row, so they still fit when rows shift.
int MeetingTranscriptDelegate::measure(const QModelIndex &index) const
{
    const int width = m_view.viewport()->width();
    // Another width can wrap the text differently, so the kept heights are dropped together. The
    // starting width of -1 matches no real viewport.
    if (width != m_heightsWidth) {
        m_heights.clear();
        m_heightsWidth = width;
    }
    const QUuid id = index.data(MeetingTranscriptModel::segmentIDRole).toUuid();
    const auto kept = m_heights.constFind(id);
    if (kept != m_heights.constEnd())
        return *kept;
    ++m_measured;
    // Measured as a later row: the first row's top padding is added apart.
    const int height = geometry(index, 0).height - (index.row() == 0 ? padding : 0);
    m_heights.insert(id, height);
    return height;
}

// Only drops the numbers and emits nothing; a line is measured again when its size is next asked
// for. Ids without a kept height do no harm.
void MeetingTranscriptDelegate::forget(const QList<QUuid> &segmentIDs)
{
    for (const QUuid &id : segmentIDs)
        m_heights.remove(id);
}

void MeetingTranscriptDelegate::forgetAll()
{
    m_heights.clear();
}

QSize MeetingTranscriptDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // Puts back the first row's padding that measure leaves out, so the kept height stays right
    // when another line becomes the first.
    return QSize(m_view.viewport()->width(), measure(index) + (index.row() == 0 ? padding : 0));
}

void MeetingTranscriptDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    const Geometry parts = geometry(index, option.rect.top());
    const QPalette &palette = option.palette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const bool highlighted = index.data(MeetingTranscriptModel::highlightedRole).toBool();
    // The mark of a summary source wins over the selection: a row that is both is drawn as a
    // source only.
    if (highlighted) {
        QColor fill = VelmoraBrand::accent();
        fill.setAlphaF(m_increasedContrast ? 0.18 : 0.07);
        QPainterPath card;
        card.addRoundedRect(parts.card, 8, 8);
        painter->fillPath(card, fill);
        QPainterPath bar;
        // The bar stops 8 short of the card at top and bottom, the radius of the corners, so it
        // runs along the straight part of the edge. A card 57 high gets a bar 41 high.
        bar.addRoundedRect(QRectF(parts.card.left(), parts.card.top() + 8, 3, parts.card.height() - 16), 2, 2);
        painter->fillPath(bar, VelmoraBrand::accent());
    } else if (option.state & QStyle::State_Selected) {
        QColor fill = palette.color(QPalette::Highlight);
        fill.setAlphaF(0.08);
        QPainterPath card;
        card.addRoundedRect(parts.card, 8, 8);
        painter->fillPath(card, fill);
    }

    painter->setPen(VelmoraBrand::primary(palette));
    // The extra point of width keeps a name that just fits its rectangle from slipping onto a
    // second line.
    drawText(*painter, index.data(MeetingTranscriptModel::speakerNameRole).toString(), nameFont(),
             QRect(parts.speaker.topLeft(), QSize(parts.speaker.width() + 1, parts.speaker.height())), 0,
             maximumNameLines);
    painter->setPen(VelmoraBrand::secondary(palette));
    painter->setFont(timeFont());
    painter->drawText(parts.time, Qt::AlignLeft | Qt::AlignTop,
                      index.data(MeetingTranscriptModel::clockRole).toString());
    painter->setPen(VelmoraBrand::primary(palette));
    drawText(*painter, index.data(Qt::DisplayRole).toString(), textFont(), parts.text, extraLineSpacing);

    if (highlighted) {
        const QColor tint = palette.color(QPalette::Highlight);
        // Centres the icon on the mark's height; the words start 4 points after it, 18 from the
        // left.
        const QRectF icon(parts.source.left(), parts.source.center().y() - markIconSize / 2.0, markIconSize,
                          markIconSize);
        PhosphorImages::paint(*painter, icon, PhosphorGlyph::checkCircle, PhosphorWeight::regular, tint);
        painter->setPen(tint);
        painter->setFont(markFont());
        painter->drawText(parts.source.adjusted(markIconSize + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          summarySource);
    }
    painter->restore();
}

QWidget *MeetingTranscriptDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                 const QModelIndex &) const
{
    return new TranscriptLineEditor(parent);
}

void MeetingTranscriptDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The cast holds because createEditor makes no other type of editor.
    static_cast<TranscriptLineEditor *>(editor)->showLine(index.data(Qt::DisplayRole).toString());
}

// Left empty on purpose: the base class would write the editor's content back into the model.
void MeetingTranscriptDelegate::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const
{
    // The transcript is read only.
}

void MeetingTranscriptDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                     const QModelIndex &index) const
{
    // Lays the editor exactly over the painted text, so the words keep their place when the line
    // opens.
    editor->setGeometry(geometry(index, option.rect.top()).text);
}

bool MeetingTranscriptDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                            const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease
        && event->type() != QEvent::MouseButtonDblClick)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton || !index.data(MeetingTranscriptModel::renameableRole).toBool())
        return false;
    // The mouse position and option.rect are both in the viewport's coordinates, so they can be
    // compared directly.
    if (!geometry(index, option.rect.top()).speaker.contains(mouse->position().toPoint()))
        return false;
    // The release asks for the rename. A press or double click on the name does nothing but still
    // returns true, which tells the view the event is used up, so it does not go on to open an
    // editor for it.
    if (event->type() == QEvent::MouseButtonRelease)
        emit renameRequested(index.data(MeetingTranscriptModel::speakerIDRole).toString());
    return true;
}

bool MeetingTranscriptDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                          const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const Geometry parts = geometry(index, option.rect.top());
    if (!parts.speaker.contains(event->pos())) {
        // A tip for the name may still be showing when the pointer moves off it. Returning true
        // also keeps the base class from showing a tip of its own.
        QToolTip::hideText();
        return true;
    }
    const QString speakerID = index.data(MeetingTranscriptModel::speakerIDRole).toString();
    const QString help = index.data(MeetingTranscriptModel::renameableRole).toBool()
        ? QStringLiteral("Rename ") + index.data(MeetingTranscriptModel::speakerNameRole).toString()
        : TranscriptPresentation::speakerHelp(speakerID);
    QToolTip::showText(event->globalPos(), MeetingViewParts::plainToolTip(help), view);
    return true;
}

} // namespace vrell
