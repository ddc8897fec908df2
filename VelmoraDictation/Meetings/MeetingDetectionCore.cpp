/*
 * Runs a small state machine for each watched application, fed with the current time and audio
 * readings. Steady activity first makes a candidate, then after the start debounce a call; a call
 * ends once the activity has been gone for the end grace. update() does each step and
 * nextDeadline() tells when waiting alone could change the outcome. The state is kept under the
 * lower-cased bundle identifier, so every lookup must fold case the same way.
 */
#include "MeetingDetectionCore.h"

#include <QSet>
#include <cmath>

namespace vrell {
namespace {

struct Flags {
    bool input = false;
    bool output = false;
};

bool acceptable(double now)
{
    // Comparisons with NaN are false, so a bad time would upset the waits; such a step is dropped
    // with the state untouched.
    return std::isfinite(now) && now >= 0;
}

} // namespace

MeetingDetectionCore::MeetingDetectionCore(const std::vector<MeetingApp> &apps, QUuid epoch, double startDebounce,
                                           double endGrace)
    : m_startDebounce(startDebounce)
    , m_endGrace(endGrace)
    , m_epoch(epoch)
{
    QSet<QString> seen;
    for (const auto &app : apps) {
        const QString key = app.bundleID.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        m_apps.push_back(app);
    }
}

std::vector<MeetingDetectionCore::Decision> MeetingDetectionCore::update(double now,
                                                                         const std::vector<ProcessReading> &readings,
                                                                         const QHash<QString, bool> &overrides)
{
    if (!acceptable(now))
        return {};
    // With a clock that went back, the differences below would be negative and the waits too long,
    // so they restart from the new time.
    if (m_lastNow && now < *m_lastNow)
        reanchor(now);
    m_lastNow = now;

    // Several processes of one application count as one.
    QHash<QString, Flags> folded;
    for (const auto &reading : readings) {
        Flags &flags = folded[reading.bundleID.toLower()];
        flags.input = flags.input || reading.input;
        flags.output = flags.output || reading.output;
    }
    QSet<QString> switchedOff;
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) {
        if (!it.value())
            switchedOff.insert(it.key().toLower());
    }

    std::vector<Decision> decisions;
    for (const auto &app : m_apps) {
        const QString key = app.bundleID.toLower();
        Activity activity = m_activity.value(key);
        if (switchedOff.contains(key)) {
            // Switching an application off ends its call at once, without the grace, and forgets
            // any candidate.
            if (activity.call)
                decisions.push_back(Decision::callEnded(*activity.call));
            m_activity.remove(key);
            continue;
        }
        const auto flags = folded.constFind(key);
        // Input alone is enough for a native application; a browser needs output too, though the
        // two may come from different processes since the readings are folded.
        const bool active = flags != folded.cend() && flags->input
            && (app.kind == MeetingApp::Kind::native || flags->output);
        if (active) {
            activity.inactiveSince.reset();
            if (!activity.call) {
                if (!activity.candidateSince)
                    activity.candidateSince = now;
                // With a debounce of 5 and a candidate since 10, an update at 14 offers nothing
                // and one at 15 offers the call. A debounce of 0 offers on the first active
                // update.
                if (now - *activity.candidateSince >= m_startDebounce) {
                    ++m_sequence;
                    activity.call = MeetingDetectedCall{m_epoch, m_sequence, app};
                    activity.candidateSince.reset();
                    decisions.push_back(Decision::offerNotes(*activity.call));
                }
            }
        } else if (!activity.call) {
            // A single inactive update discards the candidate, so the debounce must pass without a
            // break.
            activity = {};
        } else {
            // The grace runs from the first inactive update; activity before it is over clears
            // this mark and the same call goes on.
            if (!activity.inactiveSince)
                activity.inactiveSince = now;
            if (now - *activity.inactiveSince >= m_endGrace) {
                decisions.push_back(Decision::callEnded(*activity.call));
                activity = {};
            }
        }
        // The state was changed in a copy, so it takes effect only when stored back here.
        m_activity.insert(key, activity);
    }
    return decisions;
}

std::vector<MeetingDetectionCore::Decision> MeetingDetectionCore::resume(double now,
                                                                         const std::vector<ProcessReading> &readings,
                                                                         const QHash<QString, bool> &overrides)
{
    if (!acceptable(now))
        return {};
    // Must come before update(): a candidate since 10 resumed at 500 would otherwise look 490
    // seconds old and be offered at once. The wait restarts in full, including the part served
    // before the sleep.
    reanchor(now);
    return update(now, readings, overrides);
}

void MeetingDetectionCore::reanchor(double time)
{
    for (auto &activity : m_activity) {
        if (activity.candidateSince)
            activity.candidateSince = time;
        if (activity.inactiveSince)
            activity.inactiveSince = time;
    }
    m_lastNow = time;
}

std::optional<double> MeetingDetectionCore::nextDeadline() const
{
    std::optional<double> earliest;
    for (const auto &activity : m_activity) {
        std::optional<double> deadline;
        // At most one of the two marks is set: a candidate has no call yet, and the inactive mark
        // exists only during a call.
        if (activity.candidateSince)
            deadline = *activity.candidateSince + m_startDebounce;
        else if (activity.inactiveSince)
            deadline = *activity.inactiveSince + m_endGrace;
        if (deadline && (!earliest || *deadline < *earliest))
            earliest = deadline;
    }
    return earliest;
}

std::vector<MeetingDetectionCore::Decision> MeetingDetectionCore::reset()
{
    std::vector<Decision> decisions;
    // Collected before the state is cleared, so the decisions carry the old epoch and match the
    // calls offered earlier.
    for (const auto &call : activeCalls())
        decisions.push_back(Decision::callEnded(call));
    m_activity.clear();
    m_lastNow.reset();
    m_epoch = QUuid::createUuid();
    // Numbers may start again because the new epoch keeps the calls distinct from earlier ones.
    m_sequence = 0;
    return decisions;
}

std::vector<MeetingDetectedCall> MeetingDetectionCore::activeCalls() const
{
    std::vector<MeetingDetectedCall> calls;
    // Walks the applications rather than the hash, whose order is arbitrary, so the calls come out
    // in list order.
    for (const auto &app : m_apps) {
        const auto activity = m_activity.constFind(app.bundleID.toLower());
        if (activity != m_activity.cend() && activity->call)
            calls.push_back(*activity->call);
    }
    return calls;
}

} // namespace vrell
