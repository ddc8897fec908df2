/*
 * Builds and runs the meeting library's list: a search box over a header with a count, then one
 * row per meeting. Data enters through show(), which rebuilds the rows only when the records
 * differ from those last drawn, then restores the selection and the colours. User actions leave as
 * signals, and nothing here filters meetings or decides which one is selected. While show() runs,
 * m_updating keeps its own selection changes from being reported as a user's choice. Row heights
 * depend on the list's width and row colours on the selection, so fitRows() and tintSelectedRow()
 * run again whenever those change.
 */
#include "MeetingLibraryColumn.h"

#include "MeetingPresentation.h"
#include "MeetingStatusText.h"
#include "MeetingViewParts.h"
#include "Meetings/MeetingApp.h"
#include "ReferenceDate.h"
#include "Support/DateText.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraIcon.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vrell {
namespace {

// The search box's rounded plate.
class SearchPlate final : public QWidget {
public:
    explicit SearchPlate(bool increasedContrast)
        : m_increasedContrast(increasedContrast)
    {
    }

    // The repaint has to be requested, since the flag is read only in paintEvent() and changing it
    // alone leaves the old border on screen.
    void setIncreasedContrast(bool increasedContrast)
    {
        m_increasedContrast = increasedContrast;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Increased contrast draws the border in the opaque primary colour; otherwise it is the
        // palette's Mid colour at half opacity.
        QColor stroke = m_increasedContrast ? VelmoraBrand::primary(palette()) : palette().color(QPalette::Mid);
        if (!m_increasedContrast)
            stroke.setAlphaF(0.5);
        VelmoraBrand::paintFrame(painter, QRectF(rect()), 7, palette().color(QPalette::Base), stroke);
    }

private:
    bool m_increasedContrast;
};

// Marks the labels drawn in the secondary colour, so that a selected row
// can draw them in the highlight's text colour and back.
const char *const secondaryText = "secondaryText";

// Sets the property that tintSelectedRow() reads later. A secondary label made without this helper
// would turn to the full text colour the first time the rows are tinted.
QLabel *rowSecondaryLabel(const QString &text, const QFont &font)
{
    QLabel *label = MeetingViewParts::secondaryLabel(text, font);
    label->setProperty(secondaryText, true);
    return label;
}

// The separator between a row's details. show() leaves it out of the spoken text by comparing with
// this same character, so changing it here means changing it there too.
QLabel *hiddenDot(const QFont &font)
{
    QLabel *dot = rowSecondaryLabel(QStringLiteral("\u00B7"), font);
    dot->setAccessibleName(QString());
    return dot;
}

} // namespace

// Three cases: no detected app gives "Manual", an identifier found in the catalog gives that
// entry's name, and an identifier the catalog does not hold gives "Call".
QString MeetingLibraryColumn::appName(const MeetingRecord &record)
{
    if (!record.detectedApp)
        return QStringLiteral("Manual");
    for (const MeetingApp &app : MeetingApp::catalog()) {
        if (app.bundleID == *record.detectedApp)
            return app.name;
    }
    return QStringLiteral("Call");
}

// The row is returned without a parent, so the caller must take ownership; show() does so by
// handing it to the list. Overview and status lines are added only when there is something to put
// in them, so rows differ in height and fitRows() has to measure each one.
QWidget *MeetingLibraryColumn::libraryRow(const MeetingRecord &record)
{
    using namespace MeetingViewParts;
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("libraryRow"));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(8, 7, 8, 7);
    column->setSpacing(5);
    const QString title = MeetingPresentation::title(record);
    QLabel *titleLabel = plainLabel(title, VelmoraBrand::systemFont(13, QFont::DemiBold));
    limitLines(*titleLabel, 2);
    column->addWidget(titleLabel);
    if (record.notes && !record.notes->overview.isEmpty()) {
        QLabel *overview = rowSecondaryLabel(record.notes->overview, VelmoraBrand::systemFont(12, QFont::Normal));
        limitLines(*overview, 2);
        // Leaves the overview label without a tooltip, whatever was set on it before.
        overview->setToolTip(QString());
        column->addWidget(overview);
    }
    const QFont caption = VelmoraBrand::font(VelmoraBrand::TextStyle::caption2);
    auto *details = new QHBoxLayout;
    details->setSpacing(5);
    details->addWidget(rowSecondaryLabel(
        DateText::monthAndDay(ReferenceDate::fromSecondsSinceReference(record.startedAt), QLocale()), caption));
    details->addWidget(hiddenDot(caption));
    details->addWidget(rowSecondaryLabel(MeetingPresentation::duration(record.duration()), caption));
    details->addWidget(hiddenDot(caption));
    const QString app = appName(record);
    QLabel *appLabel = rowSecondaryLabel(app, caption);
    appLabel->setToolTip(plainToolTip(app));
    details->addWidget(appLabel);
    details->addStretch(1);
    column->addLayout(details);
    // A status without a label adds no line at all. The warning icon appears only for a failed
    // meeting, and only if that status has a label.
    if (const std::optional<QString> status = MeetingStatusText::rowLabel(record.status)) {
        auto *line = new QHBoxLayout;
        line->setSpacing(5);
        if (record.status == MeetingStatus::failed) {
            auto *warning = new VelmoraIcon(PhosphorGlyph::warningCircle, PhosphorWeight::regular, 12);
            warning->setTint(QColor(255, 149, 0));
            line->addWidget(warning);
        }
        QFont statusFont = caption;
        statusFont.setWeight(QFont::Medium);
        line->addWidget(plainLabel(*status, statusFont));
        line->addStretch(1);
        column->addLayout(line);
    }
    row->setAccessibleName(title);
    // show() copies this description onto the list item, so the hint is worded once, here.
    row->setAccessibleDescription(QStringLiteral("%1. Open meeting details.").arg(app));
    return row;
}

// The cast holds because the constructor stores nothing but a SearchPlate in m_plate. The header
// declares it as a plain QWidget since the class is local to this source file.
void MeetingLibraryColumn::setIncreasedContrast(bool increasedContrast)
{
    static_cast<SearchPlate *>(m_plate)->setIncreasedContrast(increasedContrast);
}

MeetingLibraryColumn::MeetingLibraryColumn(bool increasedContrast, QWidget *parent)
    : QWidget(parent)
{
    using namespace MeetingViewParts;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *plate = new SearchPlate(increasedContrast);
    m_plate = plate;
    auto *box = new QHBoxLayout(plate);
    box->setContentsMargins(8, 7, 8, 7);
    box->setSpacing(6);
    auto *glass = new VelmoraIcon(PhosphorGlyph::magnifyingGlass, PhosphorWeight::regular, 13);
    glass->setSecondaryStyle();
    box->addWidget(glass);
    m_search = new QLineEdit;
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("Search meetings"));
    m_search->setAccessibleName(QStringLiteral("Search meetings and transcripts"));
    // Escape is caught in eventFilter(). m_list is still null at this point, which is why the
    // filter tests it before use.
    m_search->installEventFilter(this);
    // textEdited fires for the user's typing but not for setText(), so text put in by show() is
    // not reported back as a new search.
    connect(m_search, &QLineEdit::textEdited, this, &MeetingLibraryColumn::searchEdited);
    connect(m_search, &QLineEdit::returnPressed, this, &MeetingLibraryColumn::searchSubmitted);
    box->addWidget(m_search, 1);
    m_clear = new QPushButton(glyphIcon(PhosphorGlyph::xCircle, VelmoraBrand::secondary(palette()), 13), QString());
    m_clear->setFlat(true);
    m_clear->setToolTip(QStringLiteral("Clear search"));
    m_clear->setAccessibleName(QStringLiteral("Clear meeting search"));
    connect(m_clear, &QPushButton::clicked, this, &MeetingLibraryColumn::clearRequested);
    box->addWidget(m_clear);
    auto *searchMargin = new QVBoxLayout;
    searchMargin->setContentsMargins(12, 12, 12, 12);
    searchMargin->addWidget(plate);
    column->addLayout(searchMargin);

    QFont headerFont = VelmoraBrand::font(VelmoraBrand::TextStyle::caption2);
    headerFont.setWeight(QFont::Medium);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 16, 6);
    m_header = secondaryLabel(QString(), headerFont);
    header->addWidget(m_header);
    header->addStretch(1);
    QFont countFont = VelmoraBrand::font(VelmoraBrand::TextStyle::caption2);
    MeetingViewParts::useTabularDigits(countFont);
    m_count = secondaryLabel(QString(), countFont);
    header->addWidget(m_count);
    column->addLayout(header);

    m_list = new QListWidget;
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setResizeMode(QListView::Adjust);
    // Covers selection changes made by the user; show() calls tintSelectedRow() itself, because
    // freshly built rows need tinting even when no selection signal arrives.
    connect(m_list, &QListWidget::itemSelectionChanged, this, &MeetingLibraryColumn::tintSelectedRow);
    // Once every row has taken a new palette, its texts are tinted again.
    VelmoraBrand::followPalette(*m_list,
                                [this] { QTimer::singleShot(0, this, &MeetingLibraryColumn::tintSelectedRow); });
    // The item is null when the list loses its current row, and that is not a choice. Changes made
    // while show() is running are dropped through m_updating; otherwise each refresh could answer
    // the page with a rowChosen of its own.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        if (!m_updating && item)
            emit rowChosen(item->data(Qt::UserRole).toUuid());
    });
    // The viewport is watched rather than the list, because its width is what the rows get: a
    // vertical scroll bar that takes up space narrows the viewport while the list keeps its size.
    m_list->viewport()->installEventFilter(this);
    column->addWidget(m_list, 1);

    m_noMatches = secondaryLabel(QStringLiteral("No matches"), VelmoraBrand::font(VelmoraBrand::TextStyle::callout));
    m_noMatches->setAlignment(Qt::AlignHCenter);
    m_noMatches->setContentsMargins(0, 0, 0, 24);
    column->addWidget(m_noMatches);
}

// Brings the whole column in line with the given state. An empty search shows "All meetings", any
// other text "Search results", and the count is the number of listed records: two matches for
// "budget" give "Search results" and "2". This overload hides QWidget::show() for callers holding
// this type, who can use setVisible(true) instead.
void MeetingLibraryColumn::show(const QList<MeetingRecord> &listed, const QString &search,
                                const std::optional<QUuid> &selection)
{
    m_updating = true;
    // Setting even identical text would move the cursor to the end and discard the undo history.
    if (m_search->text() != search)
        m_search->setText(search);
    m_clear->setVisible(!search.isEmpty());
    m_header->setText(search.isEmpty() ? QStringLiteral("All meetings") : QStringLiteral("Search results"));
    m_count->setText(QString::number(listed.size()));
    // Equal records keep their row widgets, so a refresh that changes only the search text or the
    // selection skips the rebuild. m_shown starts empty, as the list does, so the two agree from
    // the first call.
    if (listed != m_shown) {
        m_shown = listed;
        m_list->clear();
        for (const MeetingRecord &record : listed) {
            auto *item = new QListWidgetItem(m_list);
            // The id ties the item to its meeting; it is read back both to report a chosen row and
            // to find the selection below.
            item->setData(Qt::UserRole, record.id);
            QWidget *row = libraryRow(record);
            // A screen reader reads the list's items, not the widgets drawn
            // on them: each item is the row's labels together, with the hint.
            QStringList labels;
            for (const QLabel *label : row->findChildren<QLabel *>()) {
                if (!label->text().isEmpty() && label->text() != QStringLiteral("\u00B7"))
                    labels.append(label->text());
            }
            item->setData(Qt::AccessibleTextRole, labels.join(QStringLiteral(", ")));
            item->setData(Qt::AccessibleDescriptionRole, row->accessibleDescription());
            // The list takes ownership of the row here, and clear() above disposes of it together
            // with its item.
            m_list->setItemWidget(item, row);
        }
        // Needed after every rebuild, as new rows have no size hint yet and the viewport may not
        // resize to trigger one.
        fitRows();
    }
    // Stays null when nothing is selected or the selected meeting is not among those listed, for
    // example when a search has filtered it out. The column then shows no highlighted row and does
    // not pick another.
    QListWidgetItem *chosen = nullptr;
    for (int index = 0; index < m_list->count(); ++index) {
        if (selection && m_list->item(index)->data(Qt::UserRole).toUuid() == *selection)
            chosen = m_list->item(index);
    }
    m_list->setCurrentItem(chosen);
    if (!chosen)
        m_list->clearSelection();
    tintSelectedRow();
    m_noMatches->setVisible(listed.isEmpty());
    // Must come last: setCurrentItem() above emits currentItemChanged, which has to find the flag
    // still set.
    m_updating = false;
}

// Gives each item the height its row needs at the current viewport width. Every item must already
// have its row widget, so show() calls this only after adding them all.
void MeetingLibraryColumn::fitRows()
{
    // Rows wrap their texts to the list's width.
    const int width = m_list->viewport()->width();
    for (int index = 0; index < m_list->count(); ++index) {
        QListWidgetItem *item = m_list->item(index);
        QWidget *row = m_list->itemWidget(item);
        const int height = row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
        // Only the height counts. The width of 1 keeps an item from asking for more than the
        // viewport: a row that needs 68 pixels at the current width gets a hint of 1 by 68.
        item->setSizeHint(QSize(1, height));
    }
}

// Visits every row, not just the selected one, because the row that lost the selection has to get
// its normal colours back. Each item must have its row widget when this runs.
void MeetingLibraryColumn::tintSelectedRow()
{
    const QPalette &palette = m_list->palette();
    for (int index = 0; index < m_list->count(); ++index) {
        QListWidgetItem *item = m_list->item(index);
        const bool selected = item->isSelected();
        for (QLabel *label : m_list->itemWidget(item)->findChildren<QLabel *>()) {
            const bool secondary = label->property(secondaryText).toBool();
            QColor colour = selected
                ? palette.color(QPalette::HighlightedText)
                : (secondary ? VelmoraBrand::secondary(palette) : palette.color(QPalette::WindowText));
            // Slight transparency keeps secondary text quieter than the title on the highlight,
            // where both start from the same colour.
            if (selected && secondary)
                colour.setAlphaF(0.85);
            // Labels on the list's base draw in its text role.
            QPalette tinted = label->palette();
            tinted.setColor(QPalette::WindowText, colour);
            tinted.setColor(QPalette::Text, colour);
            label->setPalette(tinted);
        }
    }
}

// A viewport resize is acted on but still passed along, so the list handles it as usual. Escape in
// the search field is consumed by returning true, so neither the field nor its parents see that
// key press.
bool MeetingLibraryColumn::eventFilter(QObject *watched, QEvent *event)
{
    if (m_list && watched == m_list->viewport() && event->type() == QEvent::Resize)
        fitRows();
    if (watched == m_search && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        emit searchEscaped();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vrell
