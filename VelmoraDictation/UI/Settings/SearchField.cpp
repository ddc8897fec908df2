/*
 * Wraps a line edit in a painted frame and passes its text on. The line edit holds the only copy
 * of the text: typing, setText() and the clear button all change it there, and its change signal
 * then updates the button and is emitted again as the box's own.
 */
#include "SearchField.h"

#include "SettingsWidgets.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraIcon.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace vrell {

SearchField::SearchField(const QString &placeholder, QWidget *parent)
    : QWidget(parent)
    , m_field(new QLineEdit(this))
    , m_clear(new QToolButton(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    auto *glass = new VelmoraIcon(PhosphorGlyph::magnifyingGlass, PhosphorWeight::regular, 16, this);
    glass->setSecondaryStyle();
    row->addWidget(glass);
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setFrame(false);
    m_field->setPlaceholderText(placeholder);
    row->addWidget(m_field, 1);
    // The box takes focus for its field, so the focus ring goes around the box.
    setFocusProxy(m_field);
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    m_clear->setAutoRaise(true);
    m_clear->setAccessibleName(QStringLiteral("Clear search"));
    m_clear->setIcon(SettingsWidgets::glyphIcon(PhosphorGlyph::xCircle, PhosphorWeight::fill, 16,
                                                VelmoraBrand::secondary(palette())));
    // Hidden by hand here, because the field starts empty and no change of text has yet run the
    // handler below.
    m_clear->setVisible(false);
    row->addWidget(m_clear);
    connect(m_clear, &QToolButton::clicked, m_field, &QLineEdit::clear);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_clear->setVisible(!text.isEmpty());
        emit textChanged(text);
    });
}

QString SearchField::text() const
{
    return m_field->text();
}

void SearchField::setText(const QString &text)
{
    // QLineEdit reports a change only when the new text differs, so setting the same text again
    // emits nothing.
    m_field->setText(text);
}

void SearchField::setPlaceholder(const QString &placeholder)
{
    m_field->setPlaceholderText(placeholder);
}

void SearchField::paintEvent(QPaintEvent *)
{
    // The colours are read from the palette at each paint, so none are stored here that could go
    // stale.
    QPainter painter(this);
    VelmoraBrand::paintFrame(painter, rect(), 8, VelmoraBrand::surface(palette()), VelmoraBrand::border(palette()));
}

} // namespace vrell
