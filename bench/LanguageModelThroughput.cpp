// Prompt and generation speed of the language-model helper on random-weight
// models with the dimensions (and usual quantization) of real instruct
// models, and the time the summarizer's chunk-and-merge plan would take for a
// one-hour meeting. The models are generated once into the build tree.
//   vrell-bench-language-model [--threads N] [preset...]
// Presets: qwen2.5-0.5b qwen2.5-1.5b qwen2.5-7b (default: the first two).

#include "LanguageModel/LanguageModelHelperClient.h"
#include "LanguageModel/LocalMeetingSummaryModel.h"
#include "LanguageModel/MeetingSummaryDraftSchema.h"
#include "MeetingSummary/MeetingSummaryBudget.h"
#include "MeetingSummary/MeetingSummaryPrompt.h"
#include "RunBlocking.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <cmath>
#include <cstdio>

using namespace vrell;

namespace {

// A one-hour meeting: about 150 spoken words a minute, six bytes a word with
// its space, and a transcript line prefix of about 30 bytes for each
// five-second segment.
constexpr double meetingBytes = 60 * 150 * 6 + 720 * 30;
// UTF-8 bytes per token of a real multilingual tokenizer on English text.
constexpr double bytesPerToken = 3.5;

QString ensureModel(const QString &preset)
{
    const QString directory = QStringLiteral(VRELL_BENCH_MODEL_DIR);
    QDir().mkpath(directory);
    const QString path = QDir(directory).filePath(preset + QStringLiteral(".gguf"));
    if (QFileInfo::exists(path))
        return path;
    std::printf("generating the random-weight %s model (once)...\n", qPrintable(preset));
    std::fflush(stdout);
    QProcess generator;
    generator.setProcessChannelMode(QProcess::ForwardedChannels);
    generator.start(QStringLiteral(VRELL_LANGUAGE_MODEL_GENERATOR), {preset, path});
    if (!generator.waitForFinished(-1) || generator.exitCode() != 0)
        return {};
    return path;
}

// Transcript lines filling one extraction request of the budget.
QString fullChunkPrompt(const MeetingSummaryBudget &budget)
{
    const QString header = MeetingSummaryPrompt::header({{QStringLiteral("you"), QStringLiteral("You")}}, std::nullopt);
    QStringList lines;
    int segment = 1;
    const auto size = [&] {
        return MeetingSummaryPrompt::instructions().toUtf8().size()
            + MeetingSummaryPrompt::extraction(lines, header).toUtf8().size();
    };
    while (size() < budget.maximumRequestBytes - 120) {
        lines.append(QStringLiteral("[s%1 %2.0-%3.0] You: We should move the launch review to Thursday and ask the "
                                    "design team for the final budget numbers.")
                         .arg(segment)
                         .arg(segment * 5)
                         .arg(segment * 5 + 4));
        ++segment;
    }
    return MeetingSummaryPrompt::extraction(lines, header);
}

struct Speed {
    double promptTokensPerSecond = 0;
    double generatedTokensPerSecond = 0;
};

Speed measure(const QString &modelPath, int threads)
{
    LanguageModelHelperClient::Options options;
    options.helperPath = QStringLiteral(VRELL_LANGUAGE_MODEL_HELPER);
    options.modelPath = modelPath;
    options.threads = threads;
    options.contextTokens = 16384;
    LanguageModelHelperClient client(options);
    const MeetingSummaryBudget budget;
    const LanguageModelCall call{LocalMeetingSummaryModel::sessionInstructions(MeetingSummaryPrompt::instructions()),
                                 fullChunkPrompt(budget), budget.maximumResponseTokens,
                                 MeetingSummaryDraftSchema::json()};
    // The first request loads the model; it is not counted.
    runBlocking(client.generate({QStringLiteral("i"), QStringLiteral("p"), 1, {}}, {}));
    double promptTokens = 0, promptSeconds = 0, generated = 0, generationSeconds = 0;
    for (int run = 0; run < 2; ++run) {
        const LanguageModelReply reply = runBlocking(client.generate(call, {}));
        promptTokens += reply.promptTokens;
        promptSeconds += reply.promptSeconds;
        generated += reply.generatedTokens;
        generationSeconds += reply.generationSeconds;
    }
    return {promptTokens / promptSeconds, generated / generationSeconds};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int threads = std::min(8, QThread::idealThreadCount());
    QStringList presets;
    const QStringList arguments = application.arguments().mid(1);
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        if (arguments[index] == QStringLiteral("--threads") && index + 1 < arguments.size())
            threads = arguments[++index].toInt();
        else
            presets.append(arguments[index]);
    }
    if (presets.isEmpty())
        presets = {QStringLiteral("qwen2.5-0.5b"), QStringLiteral("qwen2.5-1.5b")};

    const MeetingSummaryBudget budget;
    const double room = 4604;
    const int parts = int(std::ceil(meetingBytes / room));
    const int merges = parts - 1;
    const double schemaBytes = MeetingSummaryDraftSchema::json().size();
    const double partPromptTokens = (budget.maximumRequestBytes + schemaBytes + 60) / bytesPerToken;
    const double mergePromptTokens = (MeetingSummaryPrompt::instructions().toUtf8().size() + schemaBytes
                                      + 2.0 * budget.maximumDraftBytes + 300)
        / bytesPerToken;
    const double typicalReplyTokens = budget.maximumDraftBytes / bytesPerToken;
    const double longestReplyTokens = budget.maximumResponseTokens;

    std::printf("one-hour meeting: %d parts and %d merges; about %.0f prompt tokens a part, %.0f a merge\n", parts,
                merges, partPromptTokens, mergePromptTokens);
    std::printf("%-14s %8s %12s %12s %14s %14s %8s\n", "model", "threads", "prompt t/s", "reply t/s", "hour, typical",
                "hour, longest", "goal");
    for (const QString &preset : presets) {
        const QString model = ensureModel(preset);
        if (model.isEmpty()) {
            std::fprintf(stderr, "could not generate the %s model\n", qPrintable(preset));
            return 1;
        }
        const Speed speed = measure(model, threads);
        const auto hour = [&](double replyTokens) {
            return parts
                * (partPromptTokens / speed.promptTokensPerSecond + replyTokens / speed.generatedTokensPerSecond)
                + merges
                * (mergePromptTokens / speed.promptTokensPerSecond + replyTokens / speed.generatedTokensPerSecond);
        };
        const double typical = hour(typicalReplyTokens);
        const double longest = hour(longestReplyTokens);
        std::printf("%-14s %8d %12.1f %12.1f %12.0f s %12.0f s %8s\n", qPrintable(preset), threads,
                    speed.promptTokensPerSecond, speed.generatedTokensPerSecond, typical, longest,
                    longest <= 360       ? "met"
                        : typical <= 360 ? "typical"
                                         : "missed");
        std::fflush(stdout);
    }
    std::printf("goal: a one-hour meeting summarised in at most 360 s (10 %% of its length)\n");
    return 0;
}
