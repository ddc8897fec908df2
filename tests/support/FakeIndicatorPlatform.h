#pragma once

#include "Meetings/MeetingCoachAvailability.h"
#include "Meetings/MeetingCoachController.h"
#include "Platform/DisplayAccessibility.h"
#include "Platform/InputIdleTime.h"

#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace vrell::testing {

// Test double of the input idle counter.
class FakeInputIdleTime final : public InputIdleTime {
public:
    double secondsSinceLastInput() const override { return idleSeconds; }
    double idleSeconds = 0;
};

// Test double of the desktop's accessibility preferences; records what was
// announced.
class FakeDisplayAccessibility final : public DisplayAccessibility {
public:
    DisplayAccessibilityOptions options() const override { return current; }
    void announce(QWidget *, const QString &text, AnnouncementPriority) override { announcements << text; }

    DisplayAccessibilityOptions current;
    QStringList announcements;
};

// Test double of the on-device coach's availability.
class FakeCoachAvailability final : public MeetingCoachAvailability {
public:
    std::optional<QString> availabilityMessage() const override { return message; }
    std::optional<QString> message;
};

// Test double of the live meeting coach: tests set its values and call
// `publish()`.
class FakeMeetingCoach final : public MeetingCoachController {
    Q_OBJECT

public:
    bool isRunning() const override { return running; }
    std::optional<QString> suggestion() const override { return currentSuggestion; }
    std::optional<QString> message() const override { return currentMessage; }
    bool isGenerating() const override { return generating; }
    QStringList sourceTitles() const override { return titles; }
    bool invalidated() const override { return isInvalidated; }
    void stop() override { ++stopCount; }
    void start(const MeetingRecord &record, std::function<bool()> isCurrent) override
    {
        started.push_back(record.id);
        startedIsCurrent = std::move(isCurrent);
    }
    void update(const MeetingRecord &record) override { updates.push_back(record.segments.size()); }
    void invalidate() override { isInvalidated = true; }

    void publish() { emit changed(); }

    bool running = false;
    std::optional<QString> currentSuggestion;
    std::optional<QString> currentMessage;
    bool generating = false;
    QStringList titles;
    bool isInvalidated = false;
    int stopCount = 0;
    std::vector<QUuid> started;
    std::function<bool()> startedIsCurrent;
    // The segment count of each update.
    std::vector<qsizetype> updates;
};

} // namespace vrell::testing
