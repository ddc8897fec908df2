// Renders the first-run setup at each of its steps, the agent integrations
// over a private agent home, to PNGs for review:
//   onboarding-gallery --out DIR
#include "AgentIntegrations/AgentIntegrationsBundledSkills.h"
#include "GallerySettingsStandIns.h"
#include "GalleryTool.h"
#include "UI/Windows/OnboardingView.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

using namespace vrell;

namespace {

// Runs the event loop until `done` holds or the deadline passes.
bool settle(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

bool render(const QDir &out)
{
    QTemporaryDir state;
    QSettings domain(state.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    SettingsStore settings(domain, {});
    HistoryStore history(state.filePath(QStringLiteral("history.json")));
    StandInDictation dictation(settings, history);
    dictation.downloaded = true;
    StandInDesktop desktop;
    QTemporaryDir agentHome;

    OnboardingView::Arguments arguments;
    arguments.dictation = &dictation;
    arguments.desktop = &desktop;
    // Drawn at once, without the steps' slide.
    arguments.reduceMotion = true;
    arguments.makeInstaller = [home = agentHome.path()] {
        return AgentIntegrationInstaller(home, {}, AgentIntegrationsBundledSkills::data());
    };
    arguments.isOnline = [] { return true; };
    arguments.quorinDeskInstalled = [] { return false; };
    arguments.openURL = [](const QUrl &) { return false; };
    OnboardingView view(arguments);

    bool saved = true;
    for (int index = 1; index <= OnboardingView::stepCount; ++index) {
        const OnboardingView::Step step = view.step();
        // The agent integrations step is drawn once it has read the agents.
        saved = saveView(view, OnboardingView::idealSize, out, QStringLiteral("onboarding-%1").arg(index))
            && settle([&view] { return view.primaryButton()->isEnabled(); }) && saved;
        // Each step whole, the last one's guide below its field included.
        saved = saveWhole(view, OnboardingView::idealSize, out, QStringLiteral("onboarding-%1").arg(index)) && saved;
        if (step == OnboardingView::Step::tryIt)
            break;
        view.primaryButton()->click();
        saved = settle([&view, step] { return view.step() != step; }) && saved;
    }
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    return runGallery(argc, argv, "onboarding-gallery", render);
}
