/*
 * Shows one history entry as a painted card and lets the user copy, expand or delete it. The
 * constructor builds the widgets once from the entry, and the click handlers then flip a flag and
 * call refresh(), which derives icons, captions, text height and visibility from the flags. The
 * raw-transcript button and box exist only for an entry that has a raw transcript, so both
 * pointers are null together otherwise. The row does not delete itself: it queues the callback it
 * was given and leaves removal to its owner.
 */
#include "HistoryRow.h"

#include "SettingsWidgets.h"
#include "Support/DateText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace vrell {

using Style = VelmoraBrand::TextStyle;
using SettingsWidgets::text;

namespace {

// The largest whole number a double holds exactly, far beyond any real
// dictation: a damaged file's value is held there before rounding.
constexpr double longestShownDuration = 9007199254740992.0;

// Turned into a pixel height in refresh(), so word wrapping decides how much text fits.
constexpr int collapsedLines = 4;

// The raw-transcript box: canvas-filled, rounded, inset 12.
class RawTranscriptBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        VelmoraBrand::paintFrame(painter, rect(), 8, VelmoraBrand::canvas(palette()), Qt::transparent, 0);
    }
};

// The button comes back without a caption; refresh() supplies one that matches the current flag.
QPushButton *linkButton(const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setFont(VelmoraBrand::font(Style::caption2));
    VelmoraBrand::makeLink(*button);
    return button;
}

} // namespace

std::optional<QString> HistoryRow::durationText(double seconds)
{
    if (!std::isfinite(seconds))
        return std::nullopt;
    // Must come before the cast, because converting a double that is out of the integer's range is
    // undefined behaviour.
    const double held = std::clamp(seconds, -longestShownDuration, longestShownDuration);
    const auto whole = static_cast<qint64>(std::round(held));
    return QStringLiteral("· ") + QString::number(whole) + QStringLiteral(" sec");
}

void HistoryRow::copyToClipboard(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// The entry and the callback are moved into members, so the body has to read m_entry; the
// parameter has been emptied.
HistoryRow::HistoryRow(HistoryEntry entry, std::function<void()> onDelete, QWidget *parent)
    : QWidget(parent)
    , m_entry(std::move(entry))
    , m_onDelete(std::move(onDelete))
    , m_copy(new QToolButton(this))
    , m_actions(new QToolButton(this))
{
    setObjectName(QStringLiteral("historyRow"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    QLabel *date = text(DateText::abbreviatedWithShortTime(m_entry.date, QLocale()), Style::caption2, true, this);
    date->setObjectName(QStringLiteral("historyDate"));
    header->addWidget(date);
    // Without a duration text no label is made, so the header leaves no gap for it.
    if (const std::optional<QString> duration = durationText(m_entry.duration)) {
        QLabel *length = text(*duration, Style::caption2, true, this);
        length->setObjectName(QStringLiteral("historyDuration"));
        header->addWidget(length);
    }
    header->addStretch();
    m_copy->setObjectName(QStringLiteral("copyDictation"));
    m_copy->setAutoRaise(true);
    m_copy->setAccessibleName(QStringLiteral("Copy dictation"));
    // Only this button marks the row as copied; the menu's copy actions do not. Nothing sets the
    // flag back, so the check mark stays for the life of the row.
    connect(m_copy, &QToolButton::clicked, this, [this] {
        copyToClipboard(m_entry.text);
        m_copied = true;
        refresh();
    });
    header->addWidget(m_copy);
    m_actions->setObjectName(QStringLiteral("dictationActions"));
    m_actions->setAutoRaise(true);
    m_actions->setPopupMode(QToolButton::InstantPopup);
    m_actions->setToolTip(QStringLiteral("Dictation actions"));
    m_actions->setAccessibleName(QStringLiteral("Dictation actions"));
    m_actions->setIcon(SettingsWidgets::glyphIcon(PhosphorGlyph::dotsThree, PhosphorWeight::regular, 16,
                                                  VelmoraBrand::primary(palette())));
    auto *menu = new QMenu(m_actions);
    menu->addAction(QStringLiteral("Copy text"), this, [this] { copyToClipboard(m_entry.text); });
    // The action exists only when there is a raw transcript, and the entry is not changed
    // afterwards, so the dereference inside the handler holds.
    if (m_entry.rawText)
        menu->addAction(QStringLiteral("Copy original"), this, [this] { copyToClipboard(*m_entry.rawText); });
    menu->addSeparator();
    // Deleting may destroy this card; the page does it after the menu closes.
    menu->addAction(QStringLiteral("Delete dictation"), this,
                    [this] { QMetaObject::invokeMethod(this, m_onDelete, Qt::QueuedConnection); });
    m_actions->setMenu(menu);
    header->addWidget(m_actions);
    layout->addLayout(header);

    m_text = text(m_entry.text, Style::body, false, this);
    m_text->setObjectName(QStringLiteral("historyText"));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_text);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    m_expand = linkButton(QStringLiteral("expandText"), this);
    connect(m_expand, &QPushButton::clicked, this, [this] {
        m_expanded = !m_expanded;
        refresh();
    });
    buttons->addWidget(m_expand);
    if (m_entry.rawText) {
        m_rawToggle = linkButton(QStringLiteral("toggleOriginal"), this);
        connect(m_rawToggle, &QPushButton::clicked, this, [this] {
            m_showRaw = !m_showRaw;
            refresh();
        });
        buttons->addWidget(m_rawToggle);

        // Created here but added to the layout after the button row, so that it opens below the
        // buttons.
        m_rawBox = new RawTranscriptBox(this);
        m_rawBox->setObjectName(QStringLiteral("originalTranscript"));
        auto *box = new QVBoxLayout(m_rawBox);
        box->setContentsMargins(12, 12, 12, 12);
        box->setSpacing(8);
        QLabel *heading = text(QStringLiteral("Original transcript"), Style::caption2, true, m_rawBox);
        QFont medium = heading->font();
        medium.setWeight(QFont::Medium);
        heading->setFont(medium);
        box->addWidget(heading);
        QLabel *raw = text(*m_entry.rawText, Style::callout, true, m_rawBox);
        raw->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->addWidget(raw);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    if (m_rawBox)
        layout->addWidget(m_rawBox);
    // Gives the buttons their first captions and icons, holds the text to its collapsed height and
    // hides the raw box.
    refresh();
}

void HistoryRow::refresh()
{
    m_copy->setIcon(SettingsWidgets::glyphIcon(m_copied ? PhosphorGlyph::check : PhosphorGlyph::copy,
                                               PhosphorWeight::regular, 16, VelmoraBrand::primary(palette())));
    m_copy->setToolTip(m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy dictation"));
    // Four lines while collapsed: the label is held to their height.
    const int lines = m_text->fontMetrics().lineSpacing() * collapsedLines;
    // With a line spacing of 18 pixels the collapsed label may be 72 high. QWIDGETSIZE_MAX is Qt's
    // value for no limit, so expanding lifts the cap.
    m_text->setMaximumHeight(m_expanded ? QWIDGETSIZE_MAX : lines);
    m_expand->setText(m_expanded ? QStringLiteral("Collapse") : QStringLiteral("Read full text"));
    // One check covers both pointers, since the button and the box are created together.
    if (m_rawToggle) {
        m_rawToggle->setText(m_showRaw ? QStringLiteral("Hide original") : QStringLiteral("Show original"));
        m_rawBox->setVisible(m_showRaw);
    }
}

// Only the card's background and border are drawn here; the child widgets paint themselves on top.
void HistoryRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    VelmoraBrand::paintFrame(painter, rect(), 12, VelmoraBrand::surface(palette()), VelmoraBrand::border(palette()));
}

} // namespace vrell
