/*
 * Shows one of two messages in a centred column. Both icons and the clear button are built once,
 * and setSearching switches their visibility and the texts together. The button only emits
 * clearRequested; the display stays as it is until the owner calls setSearching again.
 */
#include "MeetingSelectionPlaceholder.h"

#include "MeetingViewParts.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraIcon.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vrell {

MeetingSelectionPlaceholder::MeetingSelectionPlaceholder(QWidget *parent)
    : QWidget(parent)
{
    using namespace MeetingViewParts;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    // This stretch and the equal one at the end share the spare height, which keeps the content
    // vertically centred.
    column->addStretch(1);
    m_notebook = new VelmoraIcon(PhosphorGlyph::notebook, PhosphorWeight::duotone, 36);
    m_glass = new VelmoraIcon(PhosphorGlyph::magnifyingGlass, PhosphorWeight::duotone, 36);
    for (VelmoraIcon *icon : {m_notebook, m_glass}) {
        icon->setSecondaryStyle();
        column->addWidget(icon, 0, Qt::AlignHCenter);
    }
    // The third title size.
    m_title = plainLabel(QString(), VelmoraBrand::systemFont(15, QFont::DemiBold));
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    m_message = secondaryLabel(QString(), VelmoraBrand::font(VelmoraBrand::TextStyle::callout));
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    m_clear = MeetingViewParts::linkButton(QStringLiteral("Clear search"));
    connect(m_clear, &QPushButton::clicked, this, &MeetingSelectionPlaceholder::clearRequested);
    column->addWidget(m_clear, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Must come last: it touches both icons, both labels and the button, and gives the still empty
    // labels their first text.
    setSearching(false);
}

void MeetingSelectionPlaceholder::setSearching(bool searching)
{
    m_notebook->setVisible(!searching);
    m_glass->setVisible(searching);
    m_title->setText(searching ? QStringLiteral("No meetings found") : QStringLiteral("Choose a meeting"));
    m_message->setText(searching ? QStringLiteral("Try another title, phrase or speaker name.")
                                 : QStringLiteral("Your transcript, notes and next steps appear here."));
    m_clear->setVisible(searching);
}

} // namespace vrell
