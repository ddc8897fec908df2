/*
 * Chooses what stands in for a meeting's recording: nothing, a short note, or the player with an
 * optional expiry line. setRecord() boils the record and the coordinator's track paths down to a
 * Shown value, and rebuild() replaces the content only when that value differs from the last one.
 * The player, expiry label and note title therefore belong to the current content and last only
 * until the next rebuild.
 */
#include "MeetingRecordingSection.h"

#include "MeetingNotesCoordinating.h"
#include "MeetingRecordingPlayer.h"
#include "MeetingViewParts.h"
#include "ReferenceDate.h"
#include "Support/DateText.h"
#include "UI/Brand/VelmoraBrand.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vrell {

MeetingRecordingSection::MeetingRecordingSection(MeetingNotesCoordinating &coordinator, QWidget *parent)
    : QWidget(parent)
    , m_coordinator(coordinator)
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(24);
}

QWidget *MeetingRecordingSection::recordingNote(const QString &title, const QString &detail)
{
    using namespace MeetingViewParts;
    auto *note = new QWidget;
    auto *column = new QVBoxLayout(note);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    column->addWidget(secondaryLabel(title, VelmoraBrand::systemFont(12, QFont::Medium)));
    QLabel *detailLabel = secondaryLabel(detail, VelmoraBrand::font(VelmoraBrand::TextStyle::caption2));
    detailLabel->setWordWrap(true);
    column->addWidget(detailLabel);
    return note;
}

QString MeetingRecordingSection::keptUntilText(double expiresAt)
{
    const QString date = DateText::abbreviatedDate(ReferenceDate::fromSecondsSinceReference(expiresAt), QLocale());
    return QStringLiteral("Recording kept until %1.").arg(date);
}

void MeetingRecordingSection::setRecord(const MeetingRecord &record)
{
    Shown shown;
    // The order matters: a meeting in flight shows nothing even if no recording is kept. One path
    // out of two is enough for the player; a kept recording with neither path counts as expired.
    if (MeetingStatuses::isInFlight(record.status)) {
        shown.kind = Shown::Kind::nothing;
    } else if (!record.recordingKept) {
        shown.kind = Shown::Kind::noRecording;
    } else {
        shown.you = m_coordinator.recordingURL(record.id, MeetingTrack::you);
        shown.others = m_coordinator.recordingURL(record.id, MeetingTrack::others);
        shown.kind = shown.you || shown.others ? Shown::Kind::player : Shown::Kind::expired;
        // Copied for the player only, so a new expiry date does not rebuild a note that never
        // shows it.
        if (shown.kind == Shown::Kind::player)
            shown.expiresAt = record.recordingExpiresAt;
    }
    // m_shown starts empty, so the first record always rebuilds, even when there is nothing to
    // show.
    if (m_shown != shown)
        rebuild(shown);
}

void MeetingRecordingSection::rebuild(const Shown &shown)
{
    m_shown = shown;
    // takeAt() hands over the layout item, and deleting that does not delete its widget, so both
    // are deleted. An old player closes its file in its destructor.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // These pointed into the widgets just deleted; the cases below set only the ones they create.
    m_player = nullptr;
    m_expiry = nullptr;
    m_noteTitle.reset();
    switch (shown.kind) {
    case Shown::Kind::nothing:
        break;
    case Shown::Kind::noRecording:
        m_noteTitle = QStringLiteral("No recording saved");
        m_column->addWidget(
            recordingNote(*m_noteTitle, QStringLiteral("Your transcript and notes are saved on this Mac.")));
        break;
    case Shown::Kind::expired:
        m_noteTitle = QStringLiteral("Recording no longer available");
        m_column->addWidget(recordingNote(
            *m_noteTitle,
            QStringLiteral("The saved audio has expired or was removed. Your transcript and notes are still here.")));
        break;
    case Shown::Kind::player:
        m_player = new MeetingRecordingPlayer(shown.you, shown.others);
        m_column->addWidget(m_player);
        if (shown.expiresAt) {
            m_expiry = MeetingViewParts::secondaryLabel(keptUntilText(*shown.expiresAt),
                                                        VelmoraBrand::font(VelmoraBrand::TextStyle::caption2));
            m_column->addWidget(m_expiry);
        }
        break;
    }
    setVisible(shown.kind != Shown::Kind::nothing);
}

} // namespace vrell
