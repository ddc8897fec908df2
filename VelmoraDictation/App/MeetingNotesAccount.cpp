/*
 * Finds the real coordinator behind an account and ties a page's life to it.
 */
#include "MeetingNotesAccount.h"

#include "MeetingNotes/MeetingNotesCoordinator.h"

#include <QVBoxLayout>

namespace vrell {

MeetingNotesCoordinator *MeetingNotesAccount::coordinator() const
{
    return settings ? dynamic_cast<MeetingNotesCoordinator *>(meetings) : nullptr;
}

QWidget *MeetingNotesAccount::holdWhileAlive(MeetingNotesCoordinator &coordinator, QWidget *content)
{
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // The content is also the connection's context, so if the window deletes it first, the
    // connection goes too and nothing is deleted twice.
    QObject::connect(&coordinator, &QObject::destroyed, content, [content] { delete content; });
    return holder;
}

} // namespace vrell
