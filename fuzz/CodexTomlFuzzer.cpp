#include "AgentIntegrations/AgentIntegrationInstaller.h"
#include "AgentIntegrations/CodexTomlSubset.h"
#include "FuzzInput.h"

using namespace vrell;

// A Codex configuration file as the user or Codex may have left it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    try {
        CodexTomlSubset::validate(text);
        // Accepted text splits the same way every time and its headers read.
        for (const QString &line : CodexTomlSubset::logicalLines(text)) {
            if (line.startsWith(QLatin1Char('[')))
                fuzz::require(CodexTomlSubset::tablePath(line).has_value(), "an accepted header reads as a table");
        }
    } catch (const AgentIntegrationFailure &failure) {
        fuzz::require(failure.message() == CodexTomlSubset::unsupportedMessage(), "one refusal message");
    }
    return 0;
}
