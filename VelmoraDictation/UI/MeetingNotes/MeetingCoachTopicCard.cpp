/*
 * Edits one topic in a private copy and reports each change outward. Typing updates m_topic first,
 * then the labels that depend on it, and only then emits edited() with the whole topic, so a
 * receiver gets a complete value and never has to read the fields. The card does not remove
 * itself; it asks for that by id.
 */
#include "MeetingCoachTopicCard.h"

#include "MeetingCoachEditor.h"
#include "MeetingViewParts.h"
#include "TextUtilities.h"
#include "UI/Brand/VelmoraBrand.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vrell {

MeetingCoachTopicCard::MeetingCoachTopicCard(const MeetingCoachTopic &topic, QWidget *parent)
    : QFrame(parent)
    , m_topic(topic)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    m_title = new QLineEdit(topic.title, this);
    m_title->setPlaceholderText(tr("Topic name"));
    m_title->setAccessibleName(tr("Coach topic name"));
    nameRow->addWidget(m_title, 1);
    m_remove = new QPushButton(tr("Remove"), this);
    m_remove->setFont(VelmoraBrand::font(VelmoraBrand::TextStyle::callout));
    nameRow->addWidget(m_remove);
    column->addLayout(nameRow);

    m_keywords = new QLineEdit(topic.keywords, this);
    m_keywords->setPlaceholderText(tr("Keywords, optional"));
    column->addWidget(m_keywords);

    m_note = MeetingCoachEditor::make(topic.note, QString(), 90, this);
    column->addWidget(m_note);

    m_counter = MeetingViewParts::secondaryLabel(QString(), VelmoraBrand::font(VelmoraBrand::TextStyle::caption2),
                                                 this);
    m_counter->setAlignment(Qt::AlignRight);
    column->addWidget(m_counter);

    // textEdited comes from the user's typing only, so a setText() on the field from code would
    // change neither m_topic nor the receiver's copy. The same holds for the keywords.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_topic.title = text;
        refresh();
        emit edited(m_topic);
    });
    // No refresh() here, since no label or accessible name is made from the keywords.
    connect(m_keywords, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_topic.keywords = text;
        emit edited(m_topic);
    });
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_note->toPlainText();
        // textChanged can also come without a change of the characters, for instance after a
        // formatting change. Comparing with the stored note keeps such signals from being reported
        // as edits.
        if (text == m_topic.note)
            return;
        m_topic.note = text;
        refresh();
        emit edited(m_topic);
    });
    connect(m_remove, &QPushButton::clicked, this, [this] { emit removeRequested(m_topic.id); });
    refresh();
}

void MeetingCoachTopicCard::refresh()
{
    // Without a name the buttons and editor still need something to announce: "Remove topic note"
    // and "Notes for topic". With the name "Budget" they become "Remove topic Budget" and "Notes
    // for Budget".
    const bool untitled = m_topic.title.isEmpty();
    m_remove->setAccessibleName(tr("Remove topic ") + (untitled ? tr("note") : m_topic.title));
    m_note->setAccessibleName(tr("Notes for ") + (untitled ? tr("topic") : m_topic.title));
    // Counts whole graphemes, so an emoji built from several code points adds one, as a reader
    // would expect.
    m_counter->setText(tr("%1/%2 characters").arg(Text::graphemeCount(m_topic.note)).arg(noteLimit));
}

void MeetingCoachTopicCard::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    VelmoraBrand::paintFrame(painter, QRectF(rect()), 8, VelmoraBrand::surface(palette()), Qt::transparent, 0);
    // The base class paints after the background; the other way round the fill would cover
    // whatever it draws.
    QFrame::paintEvent(event);
}

} // namespace vrell
