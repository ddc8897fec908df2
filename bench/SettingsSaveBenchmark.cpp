// The cost of the user's settings on disk: opening a defaults suite that
// holds a full set of settings (snippets and replacements included), and a
// save as the settings window makes one, a setting changed and the event
// loop turned after it, in a temporary configuration folder. Prints the
// median and the slowest tenth of each over the rounds.
// Usage: vrell-bench-settings-save [rounds]
#include "Support/DefaultsDomains.h"
#include "Support/SettingsStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const QString suiteName = QStringLiteral("benchmark-suite");

void fill(vrell::SettingsStore &store)
{
    QList<vrell::Snippet> snippets;
    QList<vrell::Replacement> replacements;
    for (int index = 0; index < 40; ++index) {
        snippets.append({QUuid::createUuid(), QStringLiteral("trigger %1").arg(index),
                         QStringLiteral("The text that snippet number %1 puts in its place.").arg(index)});
        replacements.append(
            {QUuid::createUuid(), QStringLiteral("heard %1").arg(index), QStringLiteral("written %1").arg(index)});
    }
    store.setSnippets(snippets);
    store.setReplacements(replacements);
    store.setHistoryLimit(250);
    store.setMicrophoneUID(QStringLiteral("usb-microphone"));
}

struct Figures {
    double median;
    double slowTenth;
};

Figures figuresOf(std::vector<qint64> nanoseconds)
{
    std::sort(nanoseconds.begin(), nanoseconds.end());
    const auto microseconds = [&](std::size_t index) { return double(nanoseconds[index]) / 1000.0; };
    return {microseconds(nanoseconds.size() / 2), microseconds(nanoseconds.size() * 9 / 10)};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir configuration;
    if (!configuration.isValid())
        return 2;
    ::setenv("XDG_CONFIG_HOME", configuration.path().toLocal8Bit().constData(), 1);
    const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 500;

    {
        const auto suite = vrell::DefaultsDomains::openSuite(suiteName);
        vrell::SettingsStore store(*suite, {});
        fill(store);
        if (store.saveFailed())
            return 2;
        QCoreApplication::processEvents();
    }

    std::vector<qint64> opening;
    std::vector<qint64> saving;
    opening.reserve(rounds);
    saving.reserve(rounds);
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        timer.start();
        const auto suite = vrell::DefaultsDomains::openSuite(suiteName);
        opening.push_back(timer.nsecsElapsed());
    }
    const auto suite = vrell::DefaultsDomains::openSuite(suiteName);
    vrell::SettingsStore store(*suite, {});
    for (int round = 0; round < rounds; ++round) {
        timer.start();
        store.setLiveTyping(!store.liveTyping());
        QCoreApplication::processEvents();
        saving.push_back(timer.nsecsElapsed());
        if (store.saveFailed())
            return 2;
    }
    const Figures opened = figuresOf(opening);
    const Figures saved = figuresOf(saving);
    std::printf("rounds: %d\nopen: %.1f us median, %.1f us at the slowest tenth\n"
                "save: %.1f us median, %.1f us at the slowest tenth\n",
                rounds, opened.median, opened.slowTenth, saved.median, saved.slowTenth);
    return 0;
}
