#pragma once

#include "MeetingApp.h"
#include "MeetingDetectedCall.h"
#include "ProcessReading.h"

#include <QHash>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>
#include <vector>

namespace vrell {

// Decides from the audio activity of running processes that a call in a
// watched application has started or ended. It has no clock of its own: the
// owner passes the monotonic time, in seconds, with every step and wakes it
// again at `nextDeadline()`.
class MeetingDetectionCore {
public:
    struct Decision {
        enum class Kind { offerNotes, callEnded };
        Kind kind = Kind::offerNotes;
        MeetingDetectedCall call;

        static Decision offerNotes(MeetingDetectedCall call) { return {Kind::offerNotes, std::move(call)}; }
        static Decision callEnded(MeetingDetectedCall call) { return {Kind::callEnded, std::move(call)}; }
        friend bool operator==(const Decision &, const Decision &) = default;
    };

    // Keeps the first application of each bundle identifier, compared
    // without regard to case.
    MeetingDetectionCore(const std::vector<MeetingApp> &apps, QUuid epoch, double startDebounce, double endGrace);

    // `overrides` maps bundle identifiers to the user's switches: false
    // stops watching an application, absent or true watches it.
    std::vector<Decision> update(double now, const std::vector<ProcessReading> &readings,
                                 const QHash<QString, bool> &overrides);
    // The first step after a wake: time spent asleep counts towards no
    // debounce or grace.
    std::vector<Decision> resume(double now, const std::vector<ProcessReading> &readings,
                                 const QHash<QString, bool> &overrides);
    std::optional<double> nextDeadline() const;
    // Ends every call of this epoch and opens a new one.
    std::vector<Decision> reset();

    std::vector<MeetingDetectedCall> activeCalls() const;
    const std::vector<MeetingApp> &apps() const { return m_apps; }
    QUuid epoch() const { return m_epoch; }
    std::uint64_t sequence() const { return m_sequence; }
    std::optional<double> lastNow() const { return m_lastNow; }

private:
    struct Activity {
        std::optional<double> candidateSince;
        std::optional<MeetingDetectedCall> call;
        std::optional<double> inactiveSince;
    };

    void reanchor(double time);

    std::vector<MeetingApp> m_apps;
    double m_startDebounce;
    double m_endGrace;
    QUuid m_epoch;
    std::uint64_t m_sequence = 0;
    QHash<QString, Activity> m_activity;
    std::optional<double> m_lastNow;
};

} // namespace vrell
