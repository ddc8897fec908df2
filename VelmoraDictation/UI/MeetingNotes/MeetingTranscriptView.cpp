/*
 * Builds the transcript page and keeps its widgets in step with the record, the search text and
 * the follow state. A change to the record or the search refilters m_shown and hands it to the
 * model, and refreshControls() then derives what is visible from the current state. User
 * scrolling, keys, new segments and highlights go to m_follow, which answers with a scroll
 * request. perform() stores that request and carries it out on a later turn of the event loop. The
 * follow state has to be updated before refreshControls(), which reads it for the check box and
 * the banner.
 */
#include "MeetingTranscriptView.h"

#include "MeetingPresentation.h"
#include "MeetingTranscriptDelegate.h"
#include "MeetingTranscriptList.h"
#include "MeetingTranscriptModel.h"
#include "MeetingViewParts.h"
#include "TextClipboard.h"
#include "TranscriptPresentation.h"
#include "UI/Brand/ChipButton.h"
#include "UI/Brand/MnemonicText.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraIcon.h"
#include "UI/Brand/VelmoraLabel.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFrame>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <utility>

namespace vrell {
namespace {

// The button has no parent yet; the caller's layout adopts it. The colour is drawn into the icon
// at this point.
QToolButton *iconButton(PhosphorGlyph picture, PhosphorWeight weight, const QString &help, const QColor &colour)
{
    auto *button = new QToolButton;
    button->setAutoRaise(true);
    button->setIcon(MeetingViewParts::glyphIcon(picture, colour, 14, weight));
    button->setIconSize(QSize(14, 14));
    button->setToolTip(help);
    button->setCursor(Qt::ArrowCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
    return button;
}

QFont chipFont()
{
    return VelmoraBrand::systemFont(12, QFont::Medium);
}

} // namespace

MeetingTranscriptView::MeetingTranscriptView(const MeetingRecord &record, const QSet<QUuid> &highlightedSegments,
                                             Rename rename, DisplayAccessibilityOptions display, QWidget *parent)
    : MeetingRecordView(parent)
    , m_record(record)
    , m_highlighted(highlightedSegments)
    , m_rename(std::move(rename))
    , m_display(display)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The build functions also fill the member pointers used further down: restyle() needs the
    // search frame and the banner, and the find shortcut needs the search field. They must run
    // before those uses.
    column->addWidget(buildControls());
    column->addWidget(MeetingViewParts::divider());

    m_body = new QStackedWidget;
    m_model = new MeetingTranscriptModel(this);
    m_list = new MeetingTranscriptList;
    m_list->setAutoFillBackground(true);
    m_list->viewport()->setBackgroundRole(QPalette::Base);
    m_delegate = new MeetingTranscriptDelegate(*m_list, display.increaseContrast);
    m_list->setItemDelegate(m_delegate);
    m_list->setModel(m_model);
    m_list->setAccessibleName(QStringLiteral("Transcript"));
    // The delegate must forget what it holds for a line whose text, name or mark changed. The
    // model sends this signal ahead of dataChanged.
    connect(m_model, &MeetingTranscriptModel::linesChanged, m_delegate, &MeetingTranscriptDelegate::forget);
    connect(m_delegate, &MeetingTranscriptDelegate::renameRequested, this, &MeetingTranscriptView::renameSpeaker);
    connect(m_list, &MeetingTranscriptList::userScrolled, this, [this](bool atEnd) {
        perform(m_follow.userScrolled(atEnd, isLive(), isSearching()));
        refreshControls();
    });
    // Unlike a wheel scroll, a backward key leads to no scroll request here; it only changes the
    // follow state, which the check box and banner then show.
    connect(m_list, &MeetingTranscriptList::backwardKeyPressed, this, [this] {
        m_follow.backwardKey(isLive(), isSearching());
        refreshControls();
    });
    connect(m_list, &MeetingTranscriptList::copyRequested, this, [](const QString &text) {
        // Copying with nothing selected leaves the clipboard as it was.
        if (!text.isEmpty())
            SystemTextClipboard().setText(text);
    });
    // The order matters: refreshControls() picks the list as page 0 and the empty state as page 1.
    m_body->addWidget(m_list);
    m_body->addWidget(buildEmptyState());
    column->addWidget(m_body, 1);
    // Placed below the stack in the same column, so the banner takes height from the list when
    // shown and doesn't cover its last lines.
    column->addWidget(buildBanner());

    auto *findShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F), this);
    // Works while the focus is in this view or one of its children, so other pages in the same
    // window don't react to it.
    findShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(findShortcut, &QShortcut::activated, m_searchField,
            [this] { m_searchField->setFocus(Qt::ShortcutFocusReason); });

    VelmoraBrand::followPalette(*this, [this] { restyle(); });
    // The model has no rows yet, so this emits nothing; the lines that refreshLines() adds next
    // already carry their marks.
    m_model->setHighlighted(m_highlighted);
    refreshLines();
    refreshChips();
    refreshControls();
}

MeetingTranscriptView::~MeetingTranscriptView() = default;

void MeetingTranscriptView::setDisplay(const DisplayAccessibilityOptions &display)
{
    m_display = display;
    // The delegate paints the lines, so it gets the contrast setting itself, and the viewport has
    // to be repainted for it to show.
    m_delegate->setIncreasedContrast(display.increaseContrast);
    restyle();
    m_list->viewport()->update();
}

void MeetingTranscriptView::restyle()
{
    QColor edge = VelmoraBrand::primary(palette());
    edge.setAlphaF(m_display.increaseContrast ? 0.35 : 0.1);
    m_searchFrame->setStyleSheet(QStringLiteral("QFrame#transcriptSearchField { background: palette(base); "
                                                "border: 1px solid rgba(%1, %2, %3, %4); border-radius: 7px; }")
                                     .arg(edge.red())
                                     .arg(edge.green())
                                     .arg(edge.blue())
                                     .arg(edge.alphaF()));
    QPalette backing = m_banner->palette();
    // Taken afresh from the view's own palette on each call, so that turning on reduceTransparency
    // brings back the unthinned colour.
    QColor window = palette().color(QPalette::Window);
    // Without a material to blur through, a slightly see-through plate;
    // opaque when the desktop asks for less transparency.
    if (!m_display.reduceTransparency)
        window.setAlphaF(0.94);
    backing.setColor(QPalette::Window, window);
    m_banner->setPalette(backing);
}

QWidget *MeetingTranscriptView::buildControls()
{
    m_controls = new QWidget;
    m_controls->setAutoFillBackground(true);
    m_controls->setBackgroundRole(QPalette::Window);
    auto *stack = new QVBoxLayout(m_controls);
    stack->setContentsMargins(20, 12, 20, 12);
    stack->setSpacing(10);

    m_controlsRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_controlsRow->setSpacing(12);
    // The search field is the only part with a stretch; the check box and the match count keep a
    // fixed size, so spare width goes to the field.
    m_controlsRow->addWidget(buildSearchField(), 1);
    const QFont caption = VelmoraBrand::font(VelmoraBrand::TextStyle::caption2);
    m_followBox = new QCheckBox(QStringLiteral("Follow live"));
    m_followBox->setFont(caption);
    m_followBox->setToolTip(
        QStringLiteral("Pause following to read earlier lines. Scrolling up also pauses following."));
    m_followBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Reached only by a real toggle: refreshControls() blocks the box's signals when it writes the
    // state back.
    connect(m_followBox, &QCheckBox::toggled, this, [this](bool follow) {
        perform(m_follow.setFollowLive(follow, isLive(), isSearching()));
        refreshControls();
    });
    m_controlsRow->addWidget(m_followBox);
    m_matchCount = MeetingViewParts::secondaryLabel(QString(), caption);
    m_matchCount->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_controlsRow->addWidget(m_matchCount);
    stack->addLayout(m_controlsRow);

    auto *scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With both scroll bars off, the strip must be as tall as its chips, which refreshChips() sees
    // to.
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->setBackgroundRole(QPalette::Window);
    auto *chips = new QWidget;
    m_chipRow = new QHBoxLayout(chips);
    m_chipRow->setContentsMargins(0, 0, 0, 0);
    m_chipRow->setSpacing(8);
    // This stretch stays the last item and pushes the chips to the left; refreshChips() inserts in
    // front of it.
    m_chipRow->addStretch(1);
    scroller->setWidget(chips);
    m_strip = scroller;
    stack->addWidget(m_strip);
    return m_controls;
}

QWidget *MeetingTranscriptView::buildSearchField()
{
    m_searchFrame = new QFrame;
    m_searchFrame->setObjectName(QStringLiteral("transcriptSearchField"));
    m_searchFrame->setMinimumWidth(140);
    auto *row = new QHBoxLayout(m_searchFrame);
    row->setContentsMargins(9, 7, 9, 7);
    row->setSpacing(7);
    const QColor secondary = VelmoraBrand::secondary(palette());

    m_find = iconButton(PhosphorGlyph::magnifyingGlass, PhosphorWeight::regular,
                        QStringLiteral("Find in transcript (\u2325\u2318F)"), secondary);
    m_find->setAccessibleName(QStringLiteral("Find in transcript"));
    connect(m_find, &QToolButton::clicked, this, [this] { m_searchField->setFocus(Qt::OtherFocusReason); });
    row->addWidget(m_find);

    m_searchField = new QLineEdit;
    m_searchField->setFrame(false);
    m_searchField->setPlaceholderText(QStringLiteral("Find in transcript"));
    m_searchField->setAccessibleName(QStringLiteral("Find in transcript"));
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // Typing and the clear buttons all end in setSearch(), which keeps m_search and the field's
    // text equal.
    connect(m_searchField, &QLineEdit::textChanged, this, &MeetingTranscriptView::setSearch);
    row->addWidget(m_searchField, 1);

    m_clear = iconButton(PhosphorGlyph::xCircle, PhosphorWeight::fill, QStringLiteral("Clear transcript search"),
                         secondary);
    m_clear->setAccessibleName(QStringLiteral("Clear transcript search"));
    connect(m_clear, &QToolButton::clicked, this, [this] { setSearch(QString()); });
    row->addWidget(m_clear);
    return m_searchFrame;
}

QWidget *MeetingTranscriptView::buildEmptyState()
{
    auto *page = new QWidget;
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Base);
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(MeetingTranscriptDelegate::padding, MeetingTranscriptDelegate::padding,
                               MeetingTranscriptDelegate::padding, MeetingTranscriptDelegate::padding);
    // Both icons are created here and refreshControls() shows one of them. The title and message
    // stay blank until it fills them in.
    m_empty = new QWidget;
    m_empty->setMaximumWidth(MeetingTranscriptDelegate::columnWidth);
    auto *stack = new QVBoxLayout(m_empty);
    stack->setContentsMargins(12, 24, 12, 24);
    stack->setSpacing(8);
    const QColor secondary = VelmoraBrand::secondary(palette());
    m_waveformIcon = new VelmoraIcon(PhosphorGlyph::waveform, PhosphorWeight::duotone, 28);
    m_waveformIcon->setTint(secondary);
    m_searchIcon = new VelmoraIcon(PhosphorGlyph::magnifyingGlass, PhosphorWeight::duotone, 28);
    m_searchIcon->setTint(secondary);
    stack->addWidget(m_waveformIcon);
    stack->addWidget(m_searchIcon);
    stack->addSpacing(4);
    m_emptyTitle = MeetingViewParts::plainLabel(QString(), VelmoraBrand::font(VelmoraBrand::TextStyle::headline));
    m_emptyTitle->setWordWrap(true);
    stack->addWidget(m_emptyTitle);
    m_emptyMessage = MeetingViewParts::secondaryLabel(QString(), VelmoraBrand::font(VelmoraBrand::TextStyle::callout));
    m_emptyMessage->setWordWrap(true);
    stack->addWidget(m_emptyMessage);
    m_clearSearch = MeetingViewParts::linkButton(QStringLiteral("Clear search"));
    connect(m_clearSearch, &QPushButton::clicked, this, [this] { setSearch(QString()); });
    stack->addWidget(m_clearSearch, 0, Qt::AlignLeft);
    centre->addStretch(0);
    centre->addWidget(m_empty, 1, Qt::AlignTop);
    centre->addStretch(0);
    return page;
}

QWidget *MeetingTranscriptView::buildBanner()
{
    m_banner = new QWidget;
    m_banner->setObjectName(QStringLiteral("transcriptPausedBanner"));
    m_banner->setAutoFillBackground(true);
    auto *stack = new QVBoxLayout(m_banner);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(MeetingViewParts::divider());
    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    m_bannerText = MeetingViewParts::secondaryLabel(QString(), VelmoraBrand::font(VelmoraBrand::TextStyle::caption2));
    row->addWidget(m_bannerText);
    row->addStretch(1);
    m_jump = new QPushButton(QStringLiteral("Jump to latest"));
    m_jump->setFont(VelmoraBrand::font(VelmoraBrand::TextStyle::caption2));
    m_jump->setAccessibleDescription(QStringLiteral("Resume following new transcript lines"));
    connect(m_jump, &QPushButton::clicked, this, &MeetingTranscriptView::jumpToLatest);
    row->addWidget(m_jump);
    stack->addLayout(row);
    return m_banner;
}

// Read from the record's status on each call, so a new record can end live mode without any flag
// to reset.
bool MeetingTranscriptView::isLive() const
{
    return MeetingStatuses::isInFlight(m_record.status);
}

// Has to agree with refreshControls(), which shows the matching icon by the same test.
PhosphorGlyph MeetingTranscriptView::emptyGlyph() const
{
    return isSearching() ? PhosphorGlyph::magnifyingGlass : PhosphorGlyph::waveform;
}

// The ids after the search filter, in the order shown, and not all the segments of the record.
QList<QUuid> MeetingTranscriptView::shownIDs() const
{
    QList<QUuid> ids;
    ids.reserve(m_shown.size());
    for (const MeetingSegment &line : m_shown)
        ids.append(line.id);
    return ids;
}

void MeetingTranscriptView::setRecord(const MeetingRecord &record)
{
    // The old ids must be collected before m_record is overwritten. They cover all segments, so an
    // active search doesn't hide new lines from the follow state.
    QList<QUuid> before;
    QList<QUuid> after;
    before.reserve(m_record.segments.size());
    after.reserve(record.segments.size());
    for (const MeetingSegment &segment : m_record.segments)
        before.append(segment.id);
    for (const MeetingSegment &segment : record.segments)
        after.append(segment.id);
    m_record = record;
    refreshLines();
    refreshChips();
    // An edit that keeps the ids, such as a corrected text or a renamed speaker, updates the rows
    // but leaves the follow state alone and asks for no scroll.
    if (before != after)
        perform(m_follow.segmentsChanged(before, after, isLive(), isSearching()));
    refreshControls();
}

void MeetingTranscriptView::setHighlightedSegments(const QSet<QUuid> &segments)
{
    if (segments == m_highlighted)
        return;
    m_highlighted = segments;
    m_model->setHighlighted(m_highlighted);
    // Gets only the shown ids, as a line that the search filters out has no row to scroll to.
    perform(m_follow.highlightsChanged(shownIDs(), m_highlighted));
    refreshControls();
}

void MeetingTranscriptView::setSearch(const QString &search)
{
    // This check also ends the loop with the search field. Clearing "abc" sets m_search to empty
    // and then the field's text; textChanged calls back in here with the same empty text and
    // returns, so the lines are refreshed once. For this, m_search must be assigned before
    // setText().
    if (search == m_search)
        return;
    m_search = search;
    if (m_searchField->text() != search)
        m_searchField->setText(search);
    refreshLines();
    refreshControls();
}

void MeetingTranscriptView::jumpToLatest()
{
    perform(m_follow.jumpToLatest(isLive(), isSearching()));
    refreshControls();
}

// Must run after each change to m_record or m_search. m_shown feeds the match count, the empty
// state and shownIDs(), so it has to match the model's rows.
void MeetingTranscriptView::refreshLines()
{
    m_shown = MeetingPresentation::transcript(m_record, m_search);
    m_model->setLines(m_shown, m_record.roster);
}

void MeetingTranscriptView::refreshChips()
{
    const QStringList ids = TranscriptPresentation::speakers(m_record);
    // Three strings per speaker, so two speakers give six. If they equal the last set, the chips
    // are kept, and a live record that only gains lines doesn't rebuild them or take the focus
    // from one.
    QStringList keys;
    for (const QString &id : ids) {
        keys << id << TranscriptPresentation::displayName(m_record, id)
             << (TranscriptPresentation::isRenameable(m_record, id) ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // Set before the early return, because with no speakers at the start the keys equal the empty
    // m_chipKeys and nothing below runs.
    m_strip->setVisible(!ids.isEmpty());
    if (keys == m_chipKeys)
        return;
    m_chipKeys = keys;
    // Deleting a widget also takes it out of its layout, so m_chipRow is left with only its
    // stretch.
    qDeleteAll(m_chips);
    m_chips.clear();
    for (const QString &id : ids) {
        const QString name = TranscriptPresentation::displayName(m_record, id);
        QWidget *chip = nullptr;
        if (TranscriptPresentation::isRenameable(m_record, id)) {
            // Button text treats "&" as a mnemonic marker, and a speaker's name may contain one.
            auto *button = new ChipButton(MnemonicText::literal(name));
            // The icon is drawn in a fixed colour, so it has to be made again when the palette
            // changes.
            VelmoraBrand::followPalette(*button, [button] {
                button->setIcon(MeetingViewParts::glyphIcon(PhosphorGlyph::userCircle,
                                                            VelmoraBrand::primary(button->palette()), 14));
            });
            button->setIconSize(QSize(14, 14));
            button->setFont(chipFont());
            button->setToolTip(MeetingViewParts::plainToolTip(QStringLiteral("Rename ") + name));
            button->setAccessibleName(QStringLiteral("Rename speaker ") + name);
            // The id is captured by value, since the list it comes from ends with this function.
            connect(button, &QPushButton::clicked, this, [this, id] { renameSpeaker(id); });
            chip = button;
        } else {
            auto *label = new VelmoraLabel(
                name, id == QStringLiteral("you") ? PhosphorGlyph::microphone : PhosphorGlyph::userCircle,
                PhosphorWeight::regular);
            label->setFont(chipFont());
            MeetingViewParts::makeSecondary(*label);
            label->setContentsMargins(8, 4, 8, 4);
            label->setToolTip(TranscriptPresentation::speakerHelp(id));
            label->setAccessibleName(TranscriptPresentation::speakerAccessibleName(id));
            chip = label;
        }
        chip->setObjectName(id);
        // Inserts before the trailing stretch. The first chip finds a count of 1 and goes to index
        // 0, the second a count of 2 and goes to index 1, which keeps the speakers' order.
        m_chipRow->insertWidget(m_chipRow->count() - 1, chip);
        m_chips.append(chip);
    }
    if (!ids.isEmpty())
        m_strip->setFixedHeight(m_chipRow->sizeHint().height());
}

// Writes the whole visible state from the record, the search and m_follow, so it can be called
// after any change, and repeated calls do no harm.
void MeetingTranscriptView::refreshControls()
{
    const bool live = isLive();
    const bool searching = isSearching();
    m_clear->setVisible(searching);
    {
        // Without the blocker, setChecked() would emit toggled, which would call setFollowLive()
        // as if the user had clicked and come back in here.
        const QSignalBlocker quiet(m_followBox);
        m_followBox->setChecked(m_follow.followLive());
    }
    // The check box needs a live meeting and the match count one that isn't, so they never show
    // together and arrangeControls() measures just one of them.
    m_followBox->setVisible(live);
    m_followBox->setEnabled(!searching);
    m_matchCount->setVisible(!live && searching);
    m_matchCount->setText(TranscriptPresentation::matchCount(m_shown.size()));

    const bool empty = m_shown.isEmpty();
    m_body->setCurrentIndex(empty ? 1 : 0);
    if (empty) {
        const TranscriptPresentation::EmptyState state = TranscriptPresentation::emptyState(searching, live);
        m_emptyTitle->setText(state.title);
        m_emptyMessage->setText(state.message);
        m_waveformIcon->setVisible(!searching);
        m_searchIcon->setVisible(searching);
        m_clearSearch->setVisible(searching);
    }

    m_banner->setVisible(m_follow.bannerShown(live, searching));
    m_bannerText->setText(m_follow.bannerText());
    // Comes last because the layout depends on which of the two widgets was just made visible.
    arrangeControls();
}

void MeetingTranscriptView::arrangeControls()
{
    int follow = 0;
    // isVisibleTo() tells whether the widget would show along with the view. isVisible() would be
    // false until the view is on screen, and the first layout would leave the widget out.
    if (m_followBox->isVisibleTo(this))
        follow = m_followBox->sizeHint().width();
    else if (m_matchCount->isVisibleTo(this))
        follow = m_matchCount->sizeHint().width();
    // The 40 is the left and right margin of 20 each from buildControls(), and the 12 below is the
    // row's spacing. With a field minimum of 140 and a check box of 90, the row needs 242: a width
    // of 300 leaves 260 and fits, while 280 leaves 240 and stacks the controls.
    const int available = m_controls->width() - 40;
    const bool fits = follow == 0 || available >= m_searchFrame->minimumWidth() + 12 + follow;
    m_controlsRow->setDirection(fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_controlsRow->setSpacing(fits ? 12 : 8);
    m_controlsRow->setAlignment(m_followBox, fits ? Qt::AlignVCenter : Qt::AlignLeft);
    m_controlsRow->setAlignment(m_matchCount, fits ? Qt::AlignVCenter : Qt::AlignLeft);
}

void MeetingTranscriptView::perform(const TranscriptScroll &scroll)
{
    // A request for no scroll leaves one that is already waiting in place.
    if (scroll.kind == TranscriptScroll::Kind::none)
        return;
    // Carried out on the next turn of the event loop, once for any number of
    // new lines, when the list has laid them out and has its final size.
    m_pendingScroll = scroll;
    if (m_scrollScheduled)
        return;
    m_scrollScheduled = true;
    // With the view as its context, the callback is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // The flag and the pending request are both cleared before the scroll, so a request made
        // during it schedules a new turn and isn't lost.
        m_scrollScheduled = false;
        if (const std::optional<TranscriptScroll> pending = std::exchange(m_pendingScroll, std::nullopt))
            scrollNow(*pending);
    });
}

void MeetingTranscriptView::scrollNow(const TranscriptScroll &scroll)
{
    if (scroll.kind == TranscriptScroll::Kind::bottom) {
        m_list->scrollToBottom();
        return;
    }
    // Looked up when the scroll runs, not when it was asked for, so rows that moved in between are
    // found. A line that has since left the list gives -1 and nothing scrolls.
    const int row = m_model->rowOf(scroll.line);
    if (row >= 0)
        m_list->scrollTo(m_model->index(row), QAbstractItemView::PositionAtTop);
}

void MeetingTranscriptView::renameSpeaker(const QString &speakerID)
{
    // Both the chips and the delegate's renameRequested come through here, so the test is made
    // against the current record. An empty callback turns renaming off.
    if (m_rename && TranscriptPresentation::isRenameable(m_record, speakerID))
        m_rename(speakerID);
}

void MeetingTranscriptView::showEvent(QShowEvent *event)
{
    MeetingRecordView::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. They keep the search and the follow state.
    if (event->spontaneous())
        return;
    // Shown again after the host hid it (another tab): a fresh start.
    if (m_hiddenByHost) {
        // The flag is still false on the first show, so a search set before then is kept. Here the
        // search is cleared before appear() runs, so that shownIDs() covers the full transcript
        // again.
        m_hiddenByHost = false;
        m_follow = TranscriptFollowLive();
        setSearch(QString());
    }
    perform(m_follow.appear(shownIDs(), m_highlighted, isLive()));
    refreshControls();
}

void MeetingTranscriptView::hideEvent(QHideEvent *event)
{
    MeetingRecordView::hideEvent(event);
    // Sets the flag that showEvent() reads; a hide by the window system doesn't count as leaving
    // the page.
    if (!event->spontaneous())
        m_hiddenByHost = true;
}

void MeetingTranscriptView::resizeEvent(QResizeEvent *event)
{
    MeetingRecordView::resizeEvent(event);
    // Whether the controls fit on one row depends on the width, so it is decided again at each
    // resize.
    arrangeControls();
}

} // namespace vrell
