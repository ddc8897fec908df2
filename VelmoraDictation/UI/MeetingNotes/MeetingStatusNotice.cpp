/*
 * Shows one message beside an icon, with a button to dismiss it. The notice neither hides nor
 * clears itself: a click only emits the current message, and whoever listens to the signal has to
 * act on it.
 */
#include "MeetingStatusNotice.h"

#include "MeetingViewParts.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace vrell {

MeetingStatusNotice::MeetingStatusNotice(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 10, 18, 10);
    row->setSpacing(10);
    auto *info = new VelmoraIcon(PhosphorGlyph::info, PhosphorWeight::regular, 16);
    info->setSecondaryStyle();
    info->setContentsMargins(0, 2, 0, 0);
    row->addWidget(info, 0, Qt::AlignTop);
    m_text = MeetingViewParts::secondaryLabel(QString(), VelmoraBrand::font(VelmoraBrand::TextStyle::callout));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_text, 1, Qt::AlignTop);
    m_dismiss = new QPushButton(MeetingViewParts::glyphIcon(PhosphorGlyph::xCircle, VelmoraBrand::secondary(palette())),
                                QString());
    m_dismiss->setFlat(true);
    m_dismiss->setToolTip(QStringLiteral("Dismiss message"));
    // The button has only an icon, so assistive technology needs this name.
    m_dismiss->setAccessibleName(QStringLiteral("Dismiss message"));
    // m_message is read at the click, so the signal carries the text set last. It comes from the
    // member rather than the label, which is limited to three lines.
    connect(m_dismiss, &QPushButton::clicked, this, [this] { emit dismissed(m_message); });
    row->addWidget(m_dismiss, 0, Qt::AlignTop);
}

void MeetingStatusNotice::setMessage(const QString &message)
{
    m_message = message;
    m_text->setText(message);
    MeetingViewParts::limitLines(*m_text, 3);
}

} // namespace vrell
