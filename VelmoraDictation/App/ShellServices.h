#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace vrell {

class AccountDictation;
class DiagnosticsRecorder;

// The companion recording application's bridge, as the shell starts it.
class CompanionBridge {
public:
    virtual ~CompanionBridge() = default;
    // Starts serving; false when the bridge cannot run (it is not retried).
    // The providers give the current controller and the installed account's
    // id at the time of each request; refused peers are recorded in
    // `diagnostics`.
    virtual bool start(std::function<AccountDictation &()> dictation, std::function<std::optional<QString>()> accountID,
                       DiagnosticsRecorder &diagnostics) = 0;
    // Serves no more, without waiting for the bridge's thread; the shell
    // calls it before the providers and the diagnostics go.
    virtual void stop() = 0;
};

// The compute application's local knowledge folder.
class KnowledgeFolder {
public:
    virtual ~KnowledgeFolder() = default;
    // Creates the folder and its description when missing. Throws on an
    // unsafe path or an unsupported version.
    virtual void ensure() = 0;
};

} // namespace vrell
