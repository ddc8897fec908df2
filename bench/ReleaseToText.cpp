// Release-to-text: how long a dictation's words take from the hotkey's
// release to the paste keystroke, beyond the engine's own time, with text and
// with a large picture on the clipboard, each held by another process (this
// program, started again with --hold-clipboard) as another application would
// hold it. The controller runs with the real X11 clipboard and a tiny Parakeet
// model; the other desktop services are the test doubles. The model's own
// time is taken around each of its runs. Prints the medians and returns 1
// when the time beyond the model reaches 30 ms for either clipboard.
// With --under-load it times key-up to text instead, quiet and then beside
// one busy loop per core, and returns 1 when the loaded time is more than
// twice its fair share of the loaded machine.
// Usage (needs an X display):
//   tests/support/run-on-private-xvfb build/bench/vrell-bench-release-to-text [--under-load] [runs]

#include "App/DictationController.h"
#include "Clock.h"
#include "CpuHogs.h"
#include "EngineThreadPolicy.h"
#include "FakeAudioInput.h"
#include "FakeDesktop.h"
#include "FakeDictationServices.h"
#include "FakeKeyEvents.h"
#include "FakePrivacyProbe.h"
#include "ModelRepositories.h"
#include "ParakeetTranscriber.h"
#include "Permissions/Permissions.h"
#include "Platform/KeyEventPoster.h"
#include "Platform/Linux/ClipboardPasteboard.h"
#include "RunBlocking.h"
#include "Support/HistoryStore.h"
#include "Support/SettingsStore.h"
#include "TinyModels.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace vrell;

namespace {

constexpr double goalMilliseconds = 30;
constexpr int processIdentifier = 4242;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Runs the event loop until `done`, at most `limitMs`; false on the limit.
// It sleeps between events as the application's loop does: a loop polling
// without rest would compete with other work for the processor and be
// away whenever its answer came.
bool spinUntil(const std::function<bool()> &done, qint64 limitMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    // Precise and repeating, so that it wakes the loop at the limit.
    QTimer limit;
    limit.setTimerType(Qt::PreciseTimer);
    limit.start(int(limitMs));
    while (!done()) {
        if (timer.elapsed() >= limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Notes when the paste keystroke goes out.
class TimedPoster final : public KeyEventPoster {
public:
    bool canPost() const override { return true; }
    bool postKeystroke(quint16, quint64) override
    {
        postedAt = clock.nsecsElapsed();
        return true;
    }
    bool postText(const QString &) override { return true; }

    QElapsedTimer clock;
    std::optional<qint64> postedAt;
};

// The tiny model's own work, timed, with words even when its random weights
// hear none, so that every run ends in a paste.
class TinyEngine final : public Transcriber {
public:
    explicit TinyEngine(std::shared_ptr<Transcriber> model)
        : m_model(std::move(model))
    {
    }
    TranscriberState state() const override { return m_model->state(); }
    QCoro::Task<void> prepare(ProgressCallback onProgress) override { return m_model->prepare(onProgress); }
    QCoro::Task<Transcription> transcribe(std::vector<float> samples) override
    {
        QElapsedTimer timer;
        timer.start();
        auto transcription = m_model->transcribe(std::move(samples));
        Transcription result = co_await transcription;
        lastNanoseconds = timer.nsecsElapsed();
        if (result.text.trimmed().isEmpty())
            result.text = QStringLiteral("hello world");
        co_return result;
    }
    QCoro::Task<Transcription> transcribeFile(QString filePath) override { return m_model->transcribeFile(filePath); }
    bool modelIsDownloaded() const override { return m_model->modelIsDownloaded(); }

    qint64 lastNanoseconds = 0;

private:
    std::shared_ptr<Transcriber> m_model;
};

std::vector<float> oneSecondTone()
{
    std::vector<float> samples(16000);
    for (std::size_t index = 0; index < samples.size(); ++index)
        samples[index] = 0.1f * float(std::sin(2 * M_PI * 440 * double(index) / 16000));
    return samples;
}

QImage noisePicture()
{
    QImage picture(1920, 1080, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, noise.generate() | 0xff000000u);
    }
    return picture;
}

const QString holdClipboard = QStringLiteral("--hold-clipboard");
const QString underLoadOption = QStringLiteral("--under-load");

// The other application: owns the clipboard with `kind` until it is ended.
int holdTheClipboard(QApplication &application, const QString &kind)
{
    QClipboard &clipboard = *QApplication::clipboard();
    if (kind == QStringLiteral("picture"))
        clipboard.setImage(noisePicture());
    else
        clipboard.setText(QStringLiteral("the user's clipboard"));
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}

// Starts the other application and waits until it has taken the clipboard.
bool startHolder(QProcess &holder, const char *kind)
{
    holder.start(QCoreApplication::applicationFilePath(), {holdClipboard, QString::fromUtf8(kind)});
    return holder.waitForStarted() && holder.waitForReadyRead(10000);
}

void stopHolder(QProcess &holder)
{
    holder.kill();
    holder.waitForFinished();
}

} // namespace

int main(int argc, char *argv[])
{
    const bool underLoad = argc > 1 && QString::fromLocal8Bit(argv[1]) == underLoadOption;
    // Forked before the application's threads start.
    std::optional<bench::CpuHogs> hogs;
    if (underLoad)
        hogs.emplace(EngineThreadPolicy::machineThreads());
    QApplication application(argc, argv);
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        std::fprintf(stderr, "needs an X display (QT_QPA_PLATFORM=xcb)\n");
        return 2;
    }
    if (argc > 2 && QString::fromLocal8Bit(argv[1]) == holdClipboard)
        return holdTheClipboard(application, QString::fromLocal8Bit(argv[2]));
    const int runsArgument = underLoad ? 2 : 1;
    const int runs = argc > runsArgument ? std::max(1, atoi(argv[runsArgument])) : 9;
    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("parakeet"));
    const QString modelPath = QDir(folder).filePath(QString::fromUtf8(ModelRepositories::parakeetModelFile));
    testing::TinyModels::place(modelPath, testing::TinyModels::parakeet());
    const qint64 modelBytes = QFileInfo(modelPath).size();
    auto model = std::make_shared<ParakeetTranscriber>(folder, false);
    runBlocking(model->prepare({}));
    if (!model->state().isReady()) {
        std::fprintf(stderr, "the tiny model did not load\n");
        return 2;
    }
    auto engine = std::make_shared<TinyEngine>(model);
    const std::vector<float> recording = oneSecondTone();

    QSettings domain(work.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    SettingsStore settings(domain, {QStringLiteral("en")});
    HistoryStore history(work.filePath(QStringLiteral("history.json")));
    testing::FakeAudioInput audio;
    audio.sourceList = std::vector<AudioSourceInfo>{{1, QStringLiteral("mic"), QStringLiteral("Microphone"), 1, false}};
    audio.defaultSource = QStringLiteral("mic");
    QClipboard &clipboard = *QApplication::clipboard();
    ClipboardPasteboard pasteboard(clipboard);
    testing::FakeKeyEventSource keyEvents;
    TimedPoster poster;
    testing::FakeWorkspace workspace;
    workspace.frontmost = FrontmostApplication{processIdentifier, QStringLiteral("Editor")};
    testing::FakeAccessibility accessibility;
    accessibility.focus[processIdentifier] = FocusedElement{{QStringLiteral(":1.7"), QStringLiteral("/field")},
                                                            TextRange{5, 0}};
    testing::FakePrivacyProbe privacy;
    Permissions permissions{privacy};
    testing::FakeInputWatch inputWatch;
    testing::FakeKeyboardLayout layout;
    testing::MemoryDiagnostics diagnostics;
    SystemClock clock;
    testing::ManualSleeper sleeper;
    testing::FakeSoundCuePlayer cues;
    testing::FakeDictationIndicator indicator;
    testing::FakeQuorinSpeech quorin;
    testing::FakeAuthorization authorization;
    DictationController controller(settings, history,
                                   [engine](RecognitionMode, std::optional<QString>) { return engine; }, authorization,
                                   {audio,
                                    pasteboard,
                                    keyEvents,
                                    poster,
                                    workspace,
                                    accessibility,
                                    permissions,
                                    inputWatch,
                                    layout,
                                    diagnostics,
                                    clock,
                                    sleeper,
                                    cues,
                                    indicator,
                                    quorin,
                                    {}});

    // One dictation with `kind` on the clipboard: the model's time and the
    // time from the key's release to the paste, in milliseconds.
    const auto dictate = [&](const char *kind) -> std::optional<std::pair<double, double>> {
        QProcess holder;
        const qint64 changes = pasteboard.changeCount();
        if (!startHolder(holder, kind) || !spinUntil([&] { return pasteboard.changeCount() != changes; })) {
            std::fprintf(stderr, "%s: the other application did not start\n", kind);
            return std::nullopt;
        }
        poster.postedAt.reset();
        controller.handle(HotkeyAction::Begin);
        audio.deliver(recording, std::nullopt);
        // The user speaks for a while before releasing the key.
        spinUntil([] { return false; }, 1500);
        poster.clock.start();
        controller.handle(HotkeyAction::Commit);
        if (!spinUntil([&] { return poster.postedAt.has_value(); })) {
            std::fprintf(stderr, "%s: no paste\n", kind);
            return std::nullopt;
        }
        const std::pair<double, double> times{double(engine->lastNanoseconds) / 1e6, double(*poster.postedAt) / 1e6};
        // The clipboard comes back before the next dictation.
        spinUntil([] { return false; }, qint64(TextInjector::restoreDelay.count()) + 200);
        stopHolder(holder);
        return times;
    };

    if (hogs) {
        // Key-up to text with text on the clipboard, quiet and then beside
        // one busy loop per core, against the fair share of the loaded
        // machine as the recogniser's benchmark computes it.
        std::vector<double> quiet;
        std::vector<double> loaded;
        std::vector<double> quietModel;
        std::vector<double> loadedModel;
        for (const bool load : {false, true}) {
            if (load)
                hogs->start();
            for (int run = 0; run <= runs; ++run) {
                const auto dictation = dictate("text");
                if (!dictation)
                    return 2;
                // The first run warms up.
                if (run > 0) {
                    (load ? loaded : quiet).push_back(dictation->second);
                    (load ? loadedModel : quietModel).push_back(dictation->first);
                }
            }
        }
        const int cores = EngineThreadPolicy::machineThreads();
        const int team = EngineThreadPolicy::recognitionThreads(modelBytes, double(recording.size()) / 16000);
        const double fair = bench::fairShare(median(quiet), hogs->count(), team, cores);
        const double ratio = median(loaded) / fair;
        std::printf("key-up to text on the tiny model, median of %d dictations, a team of %d, %d cores, %d busy "
                    "processes\n",
                    runs, team, cores, hogs->count());
        std::printf("quiet       %8.2f ms (the model %.2f ms)\n", median(quiet), median(quietModel));
        std::printf("loaded      %8.2f ms (%.1fx quiet, worst %.2f ms; the model %.2f ms)\n", median(loaded),
                    median(loaded) / median(quiet), *std::max_element(loaded.begin(), loaded.end()),
                    median(loadedModel));
        std::printf("fair share  %8.2f ms\n", fair);
        std::printf("loaded / fair share  %.2f (goal: at most 2)\n", ratio);
        return ratio <= 2 ? 0 : 1;
    }

    bool met = true;
    for (const char *kind : {"text", "picture"}) {
        std::vector<double> models;
        std::vector<double> beyond;
        for (int run = 0; run <= runs; ++run) {
            const auto dictation = dictate(kind);
            if (!dictation)
                return 2;
            // The first run warms up.
            if (run > 0) {
                models.push_back(dictation->first);
                beyond.push_back(dictation->second - dictation->first);
            }
        }
        const double beyondMs = median(beyond);
        met = met && beyondMs < goalMilliseconds;
        std::printf(
            "%-7s model %7.2f ms, release to text beyond it %7.2f ms median, %7.2f ms worst (goal: under %.0f)\n", kind,
            median(models), beyondMs, *std::max_element(beyond.begin(), beyond.end()), goalMilliseconds);
    }
    return met ? 0 : 1;
}
