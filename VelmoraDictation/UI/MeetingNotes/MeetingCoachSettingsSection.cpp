/*
 * Shows how much guidance is saved and opens the sheet that edits it. The section keeps no copy of
 * the guidance: refresh() reads the coach afresh, once at construction and again whenever the
 * coach signals a change. Edits made in the sheet therefore reach the counts by way of the coach,
 * not from the sheet directly.
 */
#include "MeetingCoachSettingsSection.h"

#include "MeetingCoach/LiveMeetingCoach.h"
#include "MeetingViewParts.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/WorkspaceCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vrell {

MeetingCoachSettingsSection::MeetingCoachSettingsSection(LiveMeetingCoach &coach,
                                                         MeetingCoachGuidanceSheet::FileChooser chooser,
                                                         QWidget *parent)
    : QWidget(parent)
    , m_coach(coach)
    , m_chooser(std::move(chooser))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *card = new WorkspaceCard(tr("Local AI coach"), this);
    auto *row = new QWidget(card);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(
        MeetingViewParts::plainLabel(tr("Guidance and knowledge"), VelmoraBrand::font(VelmoraBrand::TextStyle::body)));
    m_counts = MeetingViewParts::secondaryLabel(QString(), VelmoraBrand::font(VelmoraBrand::TextStyle::caption2));
    texts->addWidget(m_counts);
    layout->addLayout(texts);
    layout->addStretch(1);
    m_edit = new QPushButton(tr("Edit…"), row);
    m_edit->setAccessibleName(tr("Edit coach guidance"));
    connect(m_edit, &QPushButton::clicked, this, &MeetingCoachSettingsSection::showGuidance);
    layout->addWidget(m_edit);
    card->addContent(row);
    column->addWidget(card);

    m_footer = MeetingViewParts::secondaryLabel(QString(), VelmoraBrand::font(VelmoraBrand::TextStyle::caption2), this);
    m_footer->setWordWrap(true);
    m_footer->setContentsMargins(WorkspaceCard::inset, 0, WorkspaceCard::inset, 0);
    column->addWidget(m_footer);

    connect(&m_coach, &MeetingCoachController::changed, this, &MeetingCoachSettingsSection::refresh);
    // Both labels were built empty, and the signal connected above only reports later changes, so
    // the first texts are filled in here.
    refresh();
}

void MeetingCoachSettingsSection::refresh()
{
    const MeetingCoachGuidance &saved = m_coach.guidance();
    m_counts->setText(tr("%1 topic notes · %2 reference files").arg(saved.topics.size()).arg(saved.references.size()));
    // A reason why the coach cannot run takes the place of the general explanation; the two never
    // show together.
    m_footer->setText(m_coach.unavailableMessage().value_or(
        QStringLiteral("Start the coach from a live meeting for short suggestions. Guidance, selected reference text "
                       "and coaching stay on this Mac. The coach never starts recording.")));
}

void MeetingCoachSettingsSection::showGuidance()
{
    // One sheet at a time: a second click while it exists does nothing. The QPointer turns null by
    // itself when the sheet is deleted, which lets the next click open a new one over the guidance
    // saved by then.
    if (m_sheet)
        return;
    m_sheet = MeetingCoachGuidanceSheet::present(m_coach, m_chooser, this);
}

} // namespace vrell
