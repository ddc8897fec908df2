#pragma once

#include "MeetingRecordView.h"
#include "MeetingSummary/MeetingSummaryAvailability.h"

#include <QList>
#include <QPointer>
#include <QUuid>
#include <optional>

class QLayout;
class QPushButton;
class QVBoxLayout;

namespace vrell {

class MeetingDetailView;
class MeetingNotesCoordinating;

// The Summary side of the meeting detail view: the notes by section with
// their action items (owner, due text, a link to the transcript lines behind
// each), the button that writes the summary again, and, without notes, why
// there is none. It keeps nothing of its own: it is drawn again from the
// view's record, its running operation and the model's availability.
class MeetingSummaryTab final : public MeetingRecordView {
    Q_OBJECT

public:
    MeetingSummaryTab(MeetingDetailView &view, MeetingNotesCoordinating &coordinator, QWidget *parent = nullptr);

    // The factory the detail view hosts.
    static MeetingRecordView *make(MeetingDetailView &view, MeetingNotesCoordinating &coordinator);

    void setRecord(const MeetingRecord &record) override;

    // What the tab says when the record has no notes.
    static QString fallbackMessage(const MeetingRecord &record, const MeetingSummaryAvailability &availability);
    // "<name> · From transcript", "Owner not verified" or "No verified owner".
    static QString ownerTitle(const MeetingActionItem &item, const MeetingRecord &record);
    // The item's source ids that name a segment of the record, in order.
    static QList<QUuid> sources(const MeetingActionItem &item, const MeetingRecord &record);
    static QString sourceLinkTitle(qsizetype count);
    // Whether the generate button may start a summary now.
    static bool mayGenerate(const MeetingRecord &record, bool operationRunning,
                            const MeetingSummaryAvailability &availability);

    // The pieces of the current drawing; absent ones are null.
    QWidget *content() const { return m_content; }
    QPushButton *generateButton() const { return m_generate; }
    QWidget *generatingIndicator() const { return m_generating; }
    QPushButton *remindersButton() const { return m_reminders; }
    QPushButton *readTranscriptButton() const { return m_readTranscript; }
    // Each action item's source link, in order; null where it has none.
    const QList<QPushButton *> &sourceLinks() const { return m_sourceLinks; }

private:
    struct Drawn {
        MeetingRecord record;
        bool operationRunning = false;
        std::optional<QString> operationKind;
        MeetingSummaryAvailability availability;

        friend bool operator==(const Drawn &, const Drawn &) = default;
    };

    void redraw();
    QWidget *summary(const MeetingNotes &notes, const MeetingSummaryAvailability &availability);
    QWidget *summaryFallback(const MeetingSummaryAvailability &availability);
    QWidget *summaryButton(const MeetingSummaryAvailability &availability);
    QWidget *actionItems(const MeetingNotes &notes);
    QWidget *actionRow(const MeetingActionItem &item, int number);
    void generate();

    MeetingDetailView &m_view;
    MeetingNotesCoordinating &m_coordinator;
    QVBoxLayout *m_layout;
    std::optional<Drawn> m_drawn;
    QWidget *m_content = nullptr;
    QPushButton *m_generate = nullptr;
    QWidget *m_generating = nullptr;
    QPushButton *m_reminders = nullptr;
    QPushButton *m_readTranscript = nullptr;
    QList<QPushButton *> m_sourceLinks;
};

} // namespace vrell
