/*
 * Builds a small form around one text field and lets only an acceptable name leave it. Typed text
 * and a suggestion copied into the field both arrive as textChanged, which reruns the checks
 * behind the length hint and the save button. The raw text is folded by normalised, measured by
 * characterCount and judged by validName. saveSpeaker runs that chain again before it hands the
 * name over and closes the sheet.
 */
#include "MeetingRenameSheet.h"

#include "MeetingDetailView.h"
#include "MeetingNotesCoordinating.h"
#include "MeetingPresentation.h"
#include "MeetingViewParts.h"
#include "UI/Brand/MnemonicText.h"
#include "UI/Brand/VelmoraBrand.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace vrell {
namespace {

// Both ids are refused in two places, canRename and saveSpeaker, which must stay in step.
const QString you = QStringLiteral("you");
const QString others = QStringLiteral("others");

} // namespace

MeetingRenameSheet::MeetingRenameSheet(MeetingDetailView &view, MeetingNotesCoordinating &coordinator,
                                       QString speakerID)
    : MeetingSheet(view)
    , m_coordinator(coordinator)
    , m_speakerID(std::move(speakerID))
{
    using namespace MeetingViewParts;
    setWindowTitle(QStringLiteral("Name this speaker"));
    setFixedWidth(420);
    addHeader(QStringLiteral("Name this speaker"),
              QStringLiteral("The name applies to this meeting and its exports. Transcript timing stays unchanged."));

    auto *area = new QVBoxLayout;
    area->setContentsMargins(24, 0, 24, 20);
    area->setSpacing(12);
    m_name = new QLineEdit(m_view.record().roster.value(m_speakerID));
    m_name->setPlaceholderText(QStringLiteral("Display name"));
    m_name->setAccessibleName(QStringLiteral("Display name"));
    area->addWidget(m_name);
    m_tooLong = secondaryLabel(QStringLiteral("Use 80 characters or fewer."),
                               VelmoraBrand::font(VelmoraBrand::TextStyle::caption2));
    area->addWidget(m_tooLong);

    const QStringList names = MeetingPresentation::attendeeSuggestions(m_view.record());
    if (!names.isEmpty()) {
        area->addWidget(
            secondaryLabel(QStringLiteral("From the linked event"), VelmoraBrand::systemFont(12, QFont::Medium)));
        QLabel *advice = secondaryLabel(QStringLiteral("Choose a name only if you recognize this voice."),
                                        VelmoraBrand::font(VelmoraBrand::TextStyle::caption2));
        advice->setWordWrap(true);
        area->addWidget(advice);
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setMaximumHeight(140);
        auto *list = new QWidget;
        auto *column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        for (const QString &name : names) {
            QPushButton *suggestion = linkButton(name);
            // An auto-default button in a dialog can become the one Return presses, which would
            // fill in a suggestion instead of saving.
            suggestion->setAutoDefault(false);
            suggestion->setToolTip(plainToolTip(name));
            // The name is captured by value because the handler outlives the loop. Setting the
            // text fires textChanged, so the hint and the save button follow by themselves.
            connect(suggestion, &QPushButton::clicked, this, [this, name] { m_name->setText(name); });
            m_suggestions.append(suggestion);
            column->addWidget(suggestion, 0, Qt::AlignLeft);
        }
        column->addStretch(1);
        scroll->setWidget(list);
        area->addWidget(scroll);
    }
    column().addLayout(area);
    column().addWidget(divider());
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_save = prominentButton(QStringLiteral("Save name"));
    connect(m_save, &QPushButton::clicked, this, &MeetingRenameSheet::saveSpeaker);
    addFooter(m_cancel, m_save);

    // Connected after the save button exists, because refresh uses it. The field's first text was
    // set before this connection, hence the explicit refresh below.
    connect(m_name, &QLineEdit::textChanged, this, &MeetingRenameSheet::refresh);
    m_name->setFocus();
    refresh();
}

bool MeetingRenameSheet::canRename(const MeetingRecord &record, const QString &speakerID)
{
    return speakerID != you && speakerID != others && record.roster.contains(speakerID);
}

// Splits at white space and joins the pieces with one space: "  Ann   Lee " gives "Ann" and "Lee",
// hence "Ann Lee". Text of only spaces gives no pieces and an empty result.
QString MeetingRenameSheet::normalised(const QString &typed)
{
    QStringList pieces;
    QString piece;
    for (const QChar character : typed) {
        if (character.isSpace()) {
            if (!piece.isEmpty())
                pieces.append(std::exchange(piece, QString()));
        } else {
            piece.append(character);
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    return pieces.join(QLatin1Char(' '));
}

// Counts grapheme boundaries, not UTF-16 units: "e" with a combining accent is two units but one
// character. The finder returns -1 past the end, so "Ann" stops at 1, 2 and 3 and counts 3.
qsizetype MeetingRenameSheet::characterCount(const QString &text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (graphemes.toNextBoundary() > 0)
        ++count;
    return count;
}

std::optional<QString> MeetingRenameSheet::validName(const QString &typed)
{
    const QString name = normalised(typed);
    if (name.isEmpty() || characterCount(name) > maximumLength)
        return std::nullopt;
    // Tests whole code points, since a character beyond the basic plane is two surrogates in a
    // QString. Tabs and line breaks have already become spaces in normalised and are not refused
    // here.
    for (const char32_t scalar : name.toUcs4()) {
        const QChar::Category category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return std::nullopt;
    }
    return name;
}

void MeetingRenameSheet::refresh()
{
    const QString typed = m_name->text();
    // Measured after folding, so surplus spaces don't count. With 81 characters the hint shows and
    // saving is off; an empty name turns saving off without a hint.
    m_tooLong->setVisible(characterCount(normalised(typed)) > maximumLength);
    m_save->setEnabled(validName(typed).has_value());
}

void MeetingRenameSheet::saveSpeaker()
{
    // Checked again because this method is public and can be called whatever state the button is
    // in.
    const std::optional<QString> name = validName(m_name->text());
    if (!name || m_speakerID == you || m_speakerID == others)
        return;
    m_coordinator.renameSpeaker(m_view.record().id, m_speakerID, *name);
    accept();
}

} // namespace vrell
