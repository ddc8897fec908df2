#pragma once

#include "Platform/Keychain.h"

#include <QMap>
#include <QPair>

namespace vrell::testing {

// Test double of the keychain: secrets in memory, and a switch that makes
// every call fail the way a locked or missing Secret Service does.
class FakeKeychain final : public Keychain {
public:
    ReadResult read(const QString &service, const QString &account) override
    {
        ++reads;
        if (failing)
            return {Status::Failed, {}};
        const auto found = items.constFind({service, account});
        if (found == items.cend())
            return {Status::NotFound, {}};
        return {Status::Success, *found};
    }

    Status write(const QString &service, const QString &account, const QByteArray &secret) override
    {
        if (failing)
            return Status::Failed;
        items.insert({service, account}, secret);
        return Status::Success;
    }

    Status remove(const QString &service, const QString &account) override
    {
        ++removals;
        if (failing)
            return Status::Failed;
        return items.remove({service, account}) > 0 ? Status::Success : Status::NotFound;
    }

    QMap<QPair<QString, QString>, QByteArray> items;
    bool failing = false;
    int reads = 0;
    int removals = 0;
};

} // namespace vrell::testing
