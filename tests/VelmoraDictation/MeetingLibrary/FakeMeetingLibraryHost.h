/*
 * Stands in for the coordinator: a test sets the plain fields to steer what the library code
 * reads, and afterwards checks what that code published.
 */
#pragma once

#include "MeetingLibrary/MeetingLibraryHost.h"

namespace vrell::testing {

// Test double: the coordinator's state as plain fields, and what was
// published through it.
class FakeMeetingLibraryHost final : public MeetingLibraryHost {
public:
    bool live = true;
    // Random for each fake; a test can assign a new one to change the epoch while work is running.
    QUuid currentEpoch = QUuid::createUuid();
    QString account = QStringLiteral("account-1");
    std::optional<QUuid> active;
    QList<QUuid> forgottenSummaries;
    int publications = 0;
    QList<MeetingRecord> records;
    std::optional<QString> statusMessage;
    int statusChanges = 0;

    bool isLive() const override { return live; }
    QUuid epoch() const override { return currentEpoch; }
    QString accountID() const override { return account; }
    std::optional<QUuid> activeMeetingID() const override { return active; }
    void forgetSummaryOperation(const QUuid &meetingID) override { forgottenSummaries.append(meetingID); }
    void publishRecords(const QList<MeetingRecord> &published) override
    {
        // Counts calls, including those with an unchanged list, while "records" keeps just the
        // latest list.
        ++publications;
        records = published;
    }
    void setStatusMessage(const std::optional<QString> &message) override
    {
        ++statusChanges;
        statusMessage = message;
    }
};

} // namespace vrell::testing
