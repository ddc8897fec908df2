/*
 * Plays the desktop's privacy state for code that may ask from several threads. Answers and
 * question counters are atomic, and a mutex guards the one change callback. Assigning an answer
 * stores it and then calls that callback, so a test drives a change with a plain assignment.
 */
#pragma once

#include "Platform/PrivacyProbe.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <mutex>

namespace vrell::testing {

// Test double: answers what the test sets and counts the questions. Setting
// an answer is a change on the desktop, so whoever watches hears of it.
class FakePrivacyProbe final : public PrivacyProbe {
public:
    class Answer {
    public:
        // Starting values are not announced: the answers are built before the probe's lock and
        // callback, which are declared after them.
        Answer(FakePrivacyProbe &probe, bool value)
            : m_probe(probe)
            , m_value(value)
        {
        }
        Answer &operator=(bool value)
        {
            // Stored before the announcement, so a watcher that asks again at once reads the new
            // value. Assigning the same value announces as well.
            m_value = value;
            m_probe.announceChange();
            return *this;
        }
        operator bool() const { return m_value; }

    private:
        FakePrivacyProbe &m_probe;
        std::atomic<bool> m_value;
    };

    Answer soundServer{*this, true};
    Answer audioSource{*this, true};
    Answer accessibility{*this, true};
    Answer calendarStore{*this, true};
    std::atomic<int> audioSourceQuestions = 0;
    std::atomic<int> accessibilityQuestions = 0;
    std::atomic<int> calendarStoreQuestions = 0;
    std::atomic<int> calendarStoreQuestionsOnTheMainThread = 0;

    AudioSourceAccess audioSourceAccess() override
    {
        ++audioSourceQuestions;
        // Without a sound server the audioSource answer is not looked at.
        if (!soundServer)
            return AudioSourceAccess::NoSoundServer;
        return audioSource ? AudioSourceAccess::Available : AudioSourceAccess::Missing;
    }
    bool canDriveAccessibility() override
    {
        ++accessibilityQuestions;
        return accessibility;
    }
    bool canReachCalendarStore() override
    {
        ++calendarStoreQuestions;
        // Counted separately so a test can check that this question stays off the main thread. A
        // QCoreApplication must exist by now.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++calendarStoreQuestionsOnTheMainThread;
        return calendarStore;
    }
    void watchChanges(std::function<void()> changed) override
    {
        const std::lock_guard lock(m_watchLock);
        m_changed = std::move(changed);
    }

    void announceChange()
    {
        // The callback runs with the lock held, so it must not call watchChanges() or isWatched(),
        // or assign an answer, on the same thread. In return, once watchChanges() has replaced a
        // callback, the old one is no longer running.
        const std::lock_guard lock(m_watchLock);
        if (m_changed)
            m_changed();
    }
    bool isWatched()
    {
        const std::lock_guard lock(m_watchLock);
        return bool(m_changed);
    }

private:
    std::mutex m_watchLock;
    std::function<void()> m_changed;
};

} // namespace vrell::testing
