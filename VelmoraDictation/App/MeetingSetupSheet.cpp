/*
 * Builds the setup sheet for one account: an adapter over the meeting coordinator feeds a setup
 * view, and the view is returned tied to that coordinator's lifetime.
 */
#include "MeetingSetupSheet.h"

#include "MeetingNotes/MeetingNotesCoordinator.h"
#include "UI/MeetingNotes/MeetingNotesCoordinatorAdapter.h"
#include "UI/MeetingNotes/MeetingSetupView.h"

#include <QPointer>

namespace vrell {

QWidget *MeetingSetupSheet::make(const Account &account, const Desktop &desktop, std::function<void()> finished)
{
    MeetingNotesCoordinator *coordinator = account.coordinator();
    if (!coordinator)
        return new QWidget;
    auto *adapter = new MeetingNotesCoordinatorAdapter(*coordinator, *account.settings, account.authorization);
    // The summary check below is stored in the view's services, so it holds a guarded pointer:
    // once the coordinator is gone it returns nothing instead of reaching into a deleted object.
    QPointer<MeetingNotesCoordinator> source(coordinator);
    MeetingSetupServices services{
        MeetingSetupModel::desktopAccess(desktop.permissions, desktop.openSettings),
        [source]() -> std::optional<QString> {
            if (!source)
                return std::nullopt;
            return source->summaryAvailability().unavailableMessage;
        },
    };
    auto *sheet = new MeetingSetupView(*adapter, *account.settings, account.authorization, std::move(finished),
                                       std::move(services));
    // Parenting hands the adapter to the view, which works on it by reference, so the two are
    // deleted together.
    adapter->setParent(sheet);
    return MeetingNotesAccount::holdWhileAlive(*coordinator, sheet);
}

} // namespace vrell
