/*
 * Reports a transcript list's scrolling by its cause. Scroll-bar actions from the user arrive in
 * scrollActionTriggered(), which passes on whether the new position is the end. keyPressEvent()
 * turns navigation keys into the same scroll-bar actions but runs them under m_keyDriven, so they
 * don't count as user scrolls; the keys that go back have their own signal. Copying gathers the
 * selected text and leaves the clipboard to the receiver.
 */
#include "MeetingTranscriptList.h"

#include "TranscriptFollowLive.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>
#include <optional>

namespace vrell {

MeetingTranscriptList::MeetingTranscriptList(QWidget *parent)
    : QListView(parent)
{
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    verticalScrollBar()->setSingleStep(24);
    // Wheel and scroll-bar input trigger actions; setValue() does not.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &MeetingTranscriptList::scrollActionTriggered);
}

bool MeetingTranscriptList::isAtEnd() const
{
    const QScrollBar *bar = verticalScrollBar();
    // While actionTriggered is being delivered, the slider position already holds the target but
    // value() is still the old one, so value() would judge the place the user just left.
    return TranscriptFollowLive::isAtEnd(double(bar->maximum() - bar->sliderPosition()));
}

void MeetingTranscriptList::scrollActionTriggered()
{
    // Keys reach the scroll bar through the same actions; they have their
    // own rule.
    if (m_keyDriven)
        return;
    emit userScrolled(isAtEnd());
}

QString MeetingTranscriptList::selectedText() const
{
    QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList{};
    // selectedRows() doesn't promise row order, so the rows are sorted before their text is
    // joined.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex &row : rows)
        lines.append(row.data(Qt::DisplayRole).toString());
    return lines.join(QLatin1Char('\n'));
}

void MeetingTranscriptList::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        emit copyRequested(selectedText());
        event->accept();
        return;
    }
    // The keys scroll the transcript like a page, not from line to line.
    std::optional<QAbstractSlider::SliderAction> action;
    switch (event->key()) {
    case Qt::Key_PageUp:
        action = QAbstractSlider::SliderPageStepSub;
        break;
    case Qt::Key_PageDown:
        action = QAbstractSlider::SliderPageStepAdd;
        break;
    case Qt::Key_Up:
        action = QAbstractSlider::SliderSingleStepSub;
        break;
    case Qt::Key_Down:
        action = QAbstractSlider::SliderSingleStepAdd;
        break;
    case Qt::Key_Home:
        action = QAbstractSlider::SliderToMinimum;
        break;
    case Qt::Key_End:
        action = QAbstractSlider::SliderToMaximum;
        break;
    default:
        QListView::keyPressEvent(event);
        return;
    }
    // Emitted before the scroll, and even when the bar is already at its minimum: it reports the
    // key, not a movement.
    if (*action == QAbstractSlider::SliderPageStepSub || *action == QAbstractSlider::SliderSingleStepSub
        || *action == QAbstractSlider::SliderToMinimum)
        emit backwardKeyPressed();
    // triggerAction() emits actionTriggered before it returns, so the flag must surround this
    // call. Left set, it would silence later wheel input too.
    m_keyDriven = true;
    verticalScrollBar()->triggerAction(*action);
    m_keyDriven = false;
    event->accept();
}

} // namespace vrell
