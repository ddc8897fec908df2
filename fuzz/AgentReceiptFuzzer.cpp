#include "AgentIntegrations/AgentIntegrationInstaller.h"
#include "AgentIntegrations/AgentIntegrationsBundledSkills.h"
#include "FuzzInput.h"
#include "JsonReader.h"

#include <QTemporaryDir>

using namespace vrell;

// The receipt the maker's applications share, as another of them may have
// left it: every agent's status reads from it without a failure, and a
// receipt accepted keeps every member when the setup offer is dismissed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QTemporaryDir home;
    fuzz::require(home.isValid(), "a temporary home folder");
    const AgentIntegrationInstaller installer(home.path(), {}, AgentIntegrationsBundledSkills::data());
    installer.write(fuzz::bytes(data, size), installer.receiptPath());
    fuzz::require(installer.statuses().size() == allAgentPlatforms.size(), "a status for every agent");
    QJsonObject receipt;
    try {
        receipt = installer.readReceipt();
    } catch (const AgentIntegrationFailure &) {
        return 0;
    } catch (const JsonDecodeError &) {
        return 0;
    }
    installer.dismissOffer();
    receipt.insert(QStringLiteral("offerDismissed"), true);
    fuzz::require(installer.readReceipt() == receipt, "the receipt reads back as written");
    fuzz::require(installer.isOfferDismissed(), "the dismissal is kept");
    return 0;
}
