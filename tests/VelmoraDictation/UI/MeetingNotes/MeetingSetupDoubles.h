#pragma once

#include "Support/SettingsStore.h"
#include "UI/MeetingNotes/MeetingSetupModel.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

namespace vrell::testing {

// Test double of the desktop's permissions: statuses the test sets, read at
// once, requests kept open until the test answers them, and the panes that were opened.
struct FakeSetupAccess {
    std::map<MeetingSetupPermission, PermissionStatus> statuses{
        {MeetingSetupPermission::microphone, PermissionStatus::NotDetermined},
        {MeetingSetupPermission::calendar, PermissionStatus::NotDetermined},
        {MeetingSetupPermission::reminders, PermissionStatus::NotDetermined},
    };
    struct Pending {
        MeetingSetupPermission permission;
        MeetingSetupModel::Completion completion;
    };
    std::vector<Pending> pending;
    std::vector<MeetingSetupPermission> opened;
    int reads = 0;

    MeetingSetupModel::Access access()
    {
        return {
            [this](const std::function<void(MeetingSetupModel::Statuses)> &answer) {
                ++reads;
                answer(statuses);
            },
            [this](MeetingSetupPermission permission, MeetingSetupModel::Completion completion) {
                pending.push_back({permission, std::move(completion)});
            },
            [this](MeetingSetupPermission permission) { opened.push_back(permission); },
        };
    }

    // The user answers the oldest open prompt; the desktop's status follows.
    void answer(bool granted)
    {
        ASSERT_FALSE(pending.empty());
        Pending prompt = std::move(pending.front());
        pending.erase(pending.begin());
        statuses[prompt.permission] = granted ? PermissionStatus::Granted : PermissionStatus::Denied;
        prompt.completion(granted);
    }
};

// A settings store in a temporary file with meeting notes switched on.
struct TemporarySettings {
    TemporarySettings()
        : domain(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
        , store(domain, QStringList{QStringLiteral("en")})
    {
        store.setMeetingNotesEnabled(true);
    }

    QTemporaryDir folder;
    QSettings domain;
    SettingsStore store;
};

} // namespace vrell::testing
