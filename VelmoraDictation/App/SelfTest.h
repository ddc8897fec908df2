#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>

namespace vrell {

// "--selftest": a fixed run of labelled checks of what dictation relies on
// and what can run without a microphone, a model or the user: the hotkey
// engine, the stored hotkey, the history store, the paste injector's
// clipboard snapshot, the live typer, version comparison, the doctor and the
// settings store. It works in a fresh private folder, an in-memory
// pasteboard and its own defaults suite, so the user's history, clipboard
// and settings are never written.
class SelfTest {
public:
    // `doctor` prints the doctor report and returns its status.
    SelfTest(std::ostream &out, std::function<int()> doctor);

    // Prints one line per check and the summary; 0 when every check passed.
    int run();

private:
    void expect(bool condition, const QString &label);
    void checkHotkeyEngine();
    void checkHotkeyCoding();
    void checkHistory(const QString &folder);
    void checkInjector();
    void checkLiveTyper();
    void checkVersionComparison();
    void checkSettings(const QString &suiteName);

    std::ostream &m_out;
    std::function<int()> m_doctor;
    QStringList m_failures;
};

} // namespace vrell
