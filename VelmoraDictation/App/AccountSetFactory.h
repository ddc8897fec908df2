#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace vrell {

class AccountDictation;
class DiagnosticsRecorder;
class HistoryStore;
class MeetingNotesHub;
class SettingsStore;

// Whether the account a controller was made for may still act.
using AccountAuthorization = std::function<bool()>;

// Builds the per-account controllers the shell installs. The stores outlive
// what is built over them.
class AccountSetFactory {
public:
    virtual ~AccountSetFactory() = default;

    virtual std::unique_ptr<AccountDictation> makeDictation(SettingsStore &settings, HistoryStore &history,
                                                            DiagnosticsRecorder &diagnostics,
                                                            AccountAuthorization authorization) = 0;
    // Null while the application has no meeting notes.
    virtual std::unique_ptr<MeetingNotesHub> makeMeetings(const QString &userID, SettingsStore &settings,
                                                          AccountDictation &dictation,
                                                          AccountAuthorization authorization) = 0;
};

} // namespace vrell
