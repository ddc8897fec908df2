/*
 * Turns the installer's current state and the screen's eligibility into the texts and button flags
 * a view shows. It only reads the installer through its getters and keeps no link to it, so a new
 * block has to be built after a state change.
 */
#include "QuorinDeskInstallerBlock.h"

#include "QuorinDeskInstaller.h"

#include <QLocale>

namespace vrell {

QuorinDeskInstallerBlock QuorinDeskInstallerBlock::of(const QuorinDeskInstaller &installer, bool eligible)
{
    QuorinDeskInstallerBlock block;
    block.message = installer.message();
    block.available = installer.available();
    if (!block.available) {
        block.unavailableText = QStringLiteral("quorinDesk’s public installer is not available from Vrell yet. You can "
                                               "continue normally and connect an existing installation later.");
        return block;
    }
    block.introduction = QStringLiteral(
        "quorinDesk is installed separately. You can check its public installer without signing in or sharing files.");
    block.checkTitle = installer.checking() ? QStringLiteral("Checking…") : QStringLiteral("Check installer");
    // Check and cancel exclude each other: a running check disables this button and shows the
    // other.
    block.checkEnabled = eligible && !installer.checking();
    block.showsCancel = installer.checking();
    if (const auto &offer = installer.offer()) {
        // Two names are enough, because verify() makes an offer only for a .dmg, an extension that
        // only the two darwin targets list.
        const QString platform = offer->target == QLatin1String("darwin-arm64") ? QStringLiteral("Apple Silicon")
                                                                                : QStringLiteral("Intel Mac");
        // SI units count in thousands, so 123456789 bytes reads as 123.5 MB in an English locale.
        const QString size = QLocale().formattedDataSize(offer->size, 1, QLocale::DataSizeSIFormat);
        block.offer = OfferLines{
            QStringLiteral("quorinDesk %1 · %2 · %3").arg(offer->version, platform, size),
            QStringLiteral("Requires macOS ") + offer->minimumSystemVersion
                + QStringLiteral(" or newer. Open the download in your browser, then choose whether to install it. "
                                 "Connecting Vrell and approving sources are separate steps."),
            eligible};
    }
    return block;
}

} // namespace vrell
