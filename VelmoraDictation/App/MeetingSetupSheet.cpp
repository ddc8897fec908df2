#include "MeetingSetupSheet.h"

#include "MeetingNotes/MeetingNotesCoordinator.h"
#include "UI/MeetingNotes/MeetingNotesCoordinatorAdapter.h"
#include "UI/MeetingNotes/MeetingSetupView.h"

#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace vrell {

QWidget *MeetingSetupSheet::make(const Account &account, const Desktop &desktop, std::function<void()> finished)
{
    auto *coordinator = dynamic_cast<MeetingNotesCoordinator *>(account.meetings);
    if (!coordinator || !account.settings)
        return new QWidget;
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *adapter = new MeetingNotesCoordinatorAdapter(*coordinator, *account.settings, account.authorization);
    QPointer<MeetingNotesCoordinator> source(coordinator);
    MeetingSetupServices services{
        MeetingSetupModel::desktopAccess(desktop.permissions, desktop.openSettingsLink),
        [source]() -> std::optional<QString> {
            if (!source)
                return std::nullopt;
            return source->summaryAvailability().unavailableMessage;
        },
        [open = desktop.openSettingsLink] {
            if (open)
                open(QUrl::fromLocalFile(QStringLiteral("/System/Applications/System Settings.app")).toString());
        },
    };
    auto *sheet = new MeetingSetupView(*adapter, *account.settings, account.authorization, std::move(finished),
                                       std::move(services), holder);
    adapter->setParent(sheet);
    layout->addWidget(sheet);
    // A coordinator retired while the sheet is open takes the sheet with it.
    QObject::connect(coordinator, &QObject::destroyed, sheet, [sheet] { delete sheet; });
    return holder;
}

} // namespace vrell
