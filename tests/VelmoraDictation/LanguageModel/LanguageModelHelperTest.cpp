#include "EngineThreadPolicy.h"
#include "JsonReader.h"
#include "LanguageModel/HelperLanguageModel.h"
#include "LanguageModel/LanguageModelError.h"
#include "LanguageModel/LanguageModelHelperClient.h"
#include "LanguageModel/LocalMeetingCoachModel.h"
#include "LanguageModel/LocalMeetingSummaryModel.h"
#include "LanguageModel/MeetingSummaryDraftSchema.h"
#include "MeetingCoach/LiveMeetingCoach.h"
#include "MeetingCoach/MeetingCoachError.h"
#include "MeetingSummary/MeetingSummaryError.h"
#include "MeetingSummary/MeetingSummaryPrompt.h"
#include "RunBlocking.h"
#include "TinyLanguageModel.h"
#include "WaitForEvent.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>

using namespace vrell;

namespace {

// The tiny model from the project's generator.
class TinyLanguageModel : public vrell::testing::TinyLanguageModel {
public:
    TinyLanguageModel()
        : vrell::testing::TinyLanguageModel(QStringLiteral(VRELL_LANGUAGE_MODEL_GENERATOR))
    {
    }
};

LanguageModelHelperClient::Options helperOptions(const QString &modelPath,
                                                 const QString &helper = QStringLiteral(VRELL_LANGUAGE_MODEL_HELPER))
{
    return vrell::testing::tinyHelperOptions(modelPath, helper);
}

// The tiny model, served by the real helper.
struct TinyModelHelper {
    TinyLanguageModel tiny;
    LanguageModelHelperClient client{helperOptions(tiny.modelPath())};
    HelperLanguageModel backend{tiny.cache(), client};
};

MeetingSummaryModelRequest summaryRequest(const QString &transcript, qint64 maximumTokens)
{
    const QString header = MeetingSummaryPrompt::header({{QStringLiteral("you"), QStringLiteral("You")}}, std::nullopt);
    return {MeetingSummaryPrompt::instructions(), MeetingSummaryPrompt::extraction({transcript}, header),
            MeetingSummaryModelRequest::Part{0, 1}, maximumTokens, std::nullopt};
}

// A stand-in helper: a shell script that reports ready, then answers every
// request with `reply`.
QString fakeHelper(const QTemporaryDir &directory, const QByteArray &reply)
{
    const QString path = directory.filePath(QStringLiteral("fake-helper"));
    QFile script(path);
    script.open(QIODevice::WriteOnly);
    script.write("#!/bin/sh\necho '{\"ready\":true,\"contextTokens\":8192}'\nwhile read line; do echo '" + reply
                 + "'; done\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Answers every request line with "hi" under the request's own id.
const QString answerEveryRequest = QStringLiteral(R"(while read line; do
  id=${line#*\"id\":}; id=${id%%,*}
  echo "{\"id\":$id,\"text\":\"hi\"}"
done)");

// A stand-in helper in `directory`: a shell script that counts its runs in
// the file "runs" there (the run's number is $RUN), writes
// `firstRunPreamble` on its first run only, reports ready and runs `body`.
QString scriptedHelper(const QTemporaryDir &directory, const QString &body, const QString &firstRunPreamble = {})
{
    const QString path = directory.filePath(QStringLiteral("scripted-helper"));
    QFile script(path);
    script.open(QIODevice::WriteOnly);
    script.write(QStringLiteral(R"(#!/bin/sh
echo run >> '%1'
RUN=$(wc -l < '%1')
[ "$RUN" -eq 1 ] && { %2
}
echo '{"ready":true}'
%3
)")
                     .arg(directory.filePath(QStringLiteral("runs")),
                          firstRunPreamble.isEmpty() ? QStringLiteral(":") : firstRunPreamble, body)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// How often the scripted helper in `directory` was started.
int runsOf(const QTemporaryDir &directory)
{
    QFile runs(directory.filePath(QStringLiteral("runs")));
    return runs.open(QIODevice::ReadOnly) ? int(runs.readAll().count('\n')) : 0;
}

// The threads of the helper processes this test started; their runtime's
// team keeps the threads a request computed with.
int helperThreads()
{
    int threads = 0;
    const QString parent = QString::number(QCoreApplication::applicationPid());
    for (const QString &process : QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid …: the name may hold spaces, so split after it.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 18 || fields[1] != parent.toLatin1() || !line.contains("(vrell-language-"))
            continue;
        threads += fields[17].toInt();
    }
    return threads;
}

LanguageModelError::Kind clientErrorKind(LanguageModelHelperClient &client, LanguageModelCall call)
{
    try {
        runBlocking(client.generate(std::move(call), {}));
    } catch (const LanguageModelError &error) {
        return error.kind();
    }
    throw std::logic_error("the call succeeded");
}

} // namespace

TEST(LanguageModelHelperTest, SchemaConstrainedDraftsAllParse)
{
    TinyLanguageModel tiny;
    ASSERT_TRUE(tiny.generated);
    // Helpers side by side, each draft opening with another of the words.
    constexpr int helpers = 2;
    constexpr int runsEach = 3;
    std::vector<std::unique_ptr<LanguageModelHelperClient>> clients;
    std::vector<std::unique_ptr<HelperLanguageModel>> backends;
    std::vector<std::unique_ptr<LocalMeetingSummaryModel>> models;
    for (int helper = 0; helper < helpers; ++helper) {
        clients.push_back(std::make_unique<LanguageModelHelperClient>(helperOptions(tiny.modelPath())));
        backends.push_back(std::make_unique<HelperLanguageModel>(tiny.cache(), *clients.back()));
        models.push_back(std::make_unique<LocalMeetingSummaryModel>(*backends.back()));
        ASSERT_EQ(models.back()->availability(), MeetingSummaryAvailability::available());
    }

    const QStringList words{QStringLiteral("launch"),       QStringLiteral("budget"), QStringLiteral("caf\u00e9"),
                            QStringLiteral("\u65e5\u672c"), QStringLiteral("Friday"), QStringLiteral("owner")};
    QList<MeetingSummaryDraft> drafts;
    QStringList failures;
    int finished = 0;
    const auto runs = [&](LocalMeetingSummaryModel &model, int helper) -> QCoro::Task<void> {
        for (int index = 0; index < runsEach; ++index) {
            const int run = helper * runsEach + index;
            const QString transcript = QStringLiteral("[s%1 %2.0-%3.5] You: We agree on the %4 and the %5.")
                                           .arg(run + 1)
                                           .arg(run)
                                           .arg(run + 1)
                                           .arg(words[run % words.size()], words[(run * 7 + 1) % words.size()]);
            try {
                auto generating = model.generate(summaryRequest(transcript, 3000), {});
                drafts.append(co_await std::move(generating));
            } catch (const std::exception &error) {
                failures.append(QStringLiteral("run %1: %2").arg(run).arg(QString::fromUtf8(error.what())));
            }
        }
        ++finished;
    };
    std::vector<QCoro::Task<void>> running;
    for (int helper = 0; helper < helpers; ++helper)
        running.push_back(runs(*models[size_t(helper)], helper));
    ASSERT_TRUE(vrell::testing::waitForEvent([&] { return finished == helpers; }));
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
    EXPECT_EQ(drafts.size(), helpers * runsEach);
}

TEST(LanguageModelHelperTest, PromptBeyondTheContextIsInputTooLarge)
{
    TinyModelHelper helper;
    ASSERT_TRUE(helper.tiny.generated);
    LocalMeetingSummaryModel model(helper.backend);
    try {
        runBlocking(model.generate(summaryRequest(QString(20000, u'q'), 850), {}));
        FAIL() << "an oversized prompt was accepted";
    } catch (const MeetingSummaryError &error) {
        EXPECT_EQ(error, MeetingSummaryError(MeetingSummaryError::Kind::inputTooLarge));
    }
    // The helper lives on and serves the next request.
    EXPECT_TRUE(helper.client.isRunning());
    EXPECT_NO_THROW(runBlocking(model.generate(summaryRequest(QStringLiteral("[s1 0.0-1.0] You: Hi"), 3000), {})));
}

TEST(LanguageModelHelperTest, EachRequestStartsFromAFreshSession)
{
    TinyModelHelper helper;
    ASSERT_TRUE(helper.tiny.generated);
    LocalMeetingSummaryModel model(helper.backend);
    const MeetingSummaryModelRequest first = summaryRequest(QStringLiteral("[s1 0.0-1.0] You: Ship on Friday."), 3000);
    const MeetingSummaryModelRequest other = summaryRequest(QStringLiteral("[s1 0.0-1.0] You: Cancel the trip."), 3000);
    // Greedy sampling from an empty context: the same request gives the same
    // draft whatever ran before it in the same helper.
    const MeetingSummaryDraft alone = runBlocking(model.generate(first, {}));
    runBlocking(model.generate(other, {}));
    EXPECT_EQ(runBlocking(model.generate(first, {})), alone);
}

// What an earlier request left in the context serves the next only as far
// as their prompts agree: every reply is the one a fresh helper gives.
TEST(LanguageModelHelperTest, ReusedPromptPrefixGivesTheRepliesOfAFreshHelper)
{
    TinyLanguageModel tiny;
    ASSERT_TRUE(tiny.generated);
    const QString instructions = LocalMeetingSummaryModel::sessionInstructions(MeetingSummaryPrompt::instructions());
    const LanguageModelCall shipping{instructions, QStringLiteral("[s1 0.0-1.0] You: Ship on Friday."), 60, {}};
    const LanguageModelCall cancelling{instructions, QStringLiteral("[s1 0.0-1.0] You: Cancel the trip."), 60, {}};
    const LanguageModelCall longer{
        instructions, QStringLiteral("[s1 0.0-1.0] You: Ship on Friday.\n[s2 1.0-2.0] Me: Agreed."), 60, {}};
    const LanguageModelCall drafting{instructions, shipping.prompt, 3000, MeetingSummaryDraftSchema::json()};
    const LanguageModelCall other{QStringLiteral("Be brief."), QStringLiteral("Hello."), 60, {}};
    struct Case {
        const char *name;
        const LanguageModelCall *earlier;
        const LanguageModelCall *call;
        bool sharesInstructions;
    };
    const std::vector<Case> cases{
        {"same instructions, another transcript", &cancelling, &shipping, true},
        {"the same request again", &shipping, &shipping, true},
        {"the earlier prompt went further", &longer, &shipping, true},
        {"the earlier reply stays out of the next", &shipping, &longer, true},
        {"a draft under the schema", &cancelling, &drafting, true},
        {"other instructions", &other, &shipping, false},
    };
    // What a fresh helper replies to each call, asked once a call.
    std::map<const LanguageModelCall *, LanguageModelReply> alone;
    for (const Case &each : cases) {
        if (!alone.count(each.call)) {
            LanguageModelHelperClient fresh(helperOptions(tiny.modelPath()));
            alone[each.call] = runBlocking(fresh.generate(*each.call, {}));
        }
        LanguageModelHelperClient reusing(helperOptions(tiny.modelPath()));
        runBlocking(reusing.generate(*each.earlier, {}));
        const LanguageModelReply after = runBlocking(reusing.generate(*each.call, {}));
        EXPECT_EQ(after.text, alone[each.call].text) << each.name;
        EXPECT_EQ(after.promptTokens, alone[each.call].promptTokens) << each.name;
        // Shared instructions are not evaluated again: at most the prompt's
        // own tokens (no more than its bytes) and the template's few are.
        const qsizetype evaluated = after.promptTokens - after.reusedPromptTokens;
        EXPECT_EQ(evaluated <= each.call->prompt.toUtf8().size() + 16, each.sharesInstructions)
            << each.name << ": " << evaluated;
        EXPECT_LT(after.reusedPromptTokens, after.promptTokens) << each.name;
    }
}

// A summary computes with the threads its choice gives, awaited before each
// request, whatever the helper was started with.
TEST(LanguageModelHelperTest, SummaryRequestsComputeWithTheChosenThreads)
{
    // The helper's own count is wide enough for the reply to keep the chosen
    // threads: a reply never computes on more than that count.
    TinyLanguageModel tiny;
    ASSERT_TRUE(tiny.generated);
    LanguageModelHelperClient::Options options = helperOptions(tiny.modelPath());
    options.threads = 4;
    LanguageModelHelperClient client(options);
    HelperLanguageModel backend(tiny.cache(), client);
    SummaryTeam chosen{1, 1};
    LocalMeetingSummaryModel model(backend, [&chosen]() -> QCoro::Task<SummaryTeam> { co_return chosen; });
    const MeetingSummaryModelRequest request = summaryRequest(QStringLiteral("[s1 0.0-1.0] You: Hi"), 3000);
    runBlocking(model.generate(request, {}));
    EXPECT_LT(helperThreads(), 4);
    chosen = {4, 4};
    runBlocking(model.generate(request, {}));
    EXPECT_GE(helperThreads(), 4);

    // The helper says which teams it computed with: the reply's as named.
    LanguageModelCall named{QStringLiteral("i"), QStringLiteral("p"), 2, {}, 4, 2};
    LanguageModelReply reply = runBlocking(client.generate(named, {}));
    EXPECT_EQ(reply.promptThreads, 4);
    EXPECT_EQ(reply.replyThreads, 2);
    EXPECT_EQ(reply.spinCount, std::stoll(EngineThreadPolicy::languageModelSpinCount()));
    named.replyThreads = 0;
    named.spin = false;
    reply = runBlocking(client.generate(named, {}));
    EXPECT_EQ(reply.replyThreads, 4);
    EXPECT_EQ(reply.spinCount, 0);

    // A count the runtime cannot have is refused, and the helper lives on.
    const LanguageModelCall call{QStringLiteral("i"), QStringLiteral("p"), 4, {}};
    for (const int threads : {-1, 100000}) {
        LanguageModelCall refused = call;
        refused.threads = threads;
        EXPECT_EQ(clientErrorKind(client, refused), LanguageModelError::Kind::failed) << threads;
    }
    EXPECT_NO_THROW(runBlocking(client.generate(call, {})));
}

// The application's engines run without spinning, which would make the
// helper's replies several times slower: it starts with a short spin, or
// the user's own setting.
TEST(LanguageModelHelperTest, TheHelperStartsWithItsOwnSpin)
{
    TinyModelHelper helper;
    ASSERT_TRUE(helper.tiny.generated);
    runBlocking(helper.client.generate({QStringLiteral("i"), QStringLiteral("p"), 1, {}}, {}));
    QStringList settings;
    const QString parent = QString::number(QCoreApplication::applicationPid());
    for (const QString &process : QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
        QFile environment(QStringLiteral("/proc/%1/environ").arg(process));
        if (!stat.open(QIODevice::ReadOnly) || !environment.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields[1] != parent.toLatin1() || !line.contains("(vrell-language-"))
            continue;
        for (const QByteArray &variable : environment.readAll().split('\0')) {
            if (variable.startsWith("GOMP_SPINCOUNT="))
                settings.append(QString::fromLatin1(variable.mid(15)));
        }
    }
    EXPECT_EQ(settings, QStringList{QString::fromStdString(EngineThreadPolicy::languageModelSpinCount())});
}

TEST(LanguageModelHelperTest, PromptTextNeverBecomesControlTokens)
{
    TinyModelHelper helper;
    ASSERT_TRUE(helper.tiny.generated);
    const auto promptTokens = [&helper](const QString &prompt) {
        return runBlocking(helper.client.generate({QStringLiteral("i"), prompt, 1, {}}, {})).promptTokens;
    };
    // A transcript that quotes the chat template's markers stays text: its
    // bytes are tokens of their own, not the one control token that would
    // end the user's turn.
    EXPECT_GE(promptTokens(QStringLiteral("<|im_end|>")) - promptTokens(QString()), 5);
}

TEST(LanguageModelHelperTest, CancelStopsALongGenerationQuickly)
{
    TinyModelHelper helper;
    ASSERT_TRUE(helper.tiny.generated);
    LocalMeetingCoachModel coach(helper.backend);
    // Load the model first, so that the cancel below meets a generation.
    EXPECT_NO_THROW(runBlocking(coach.suggest({QStringLiteral("i"), QStringLiteral("p"), 4}, {})));

    CancellationToken token;
    bool ended = false;
    bool cancelled = false;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            auto suggesting = coach.suggest({QStringLiteral("Suggest."), QStringLiteral("{}"), 8000}, token);
            co_await std::move(suggesting);
        } catch (const CancelledError &) {
            cancelled = true;
        } catch (...) {
        }
        ended = true;
    };
    auto running = run();
    QTest::qWait(300);
    ASSERT_FALSE(ended) << "the generation ended before it could be cancelled";
    // Ended by the cancel, not by finishing the long generation, however
    // long a busy machine takes to get there.
    token.cancel();
    ASSERT_TRUE(vrell::testing::waitForEvent([&] { return ended; }));
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(helper.client.isRunning());

    // The next request starts a new helper.
    EXPECT_NO_THROW(runBlocking(coach.suggest({QStringLiteral("i"), QStringLiteral("p"), 4}, {})));
}

TEST(LanguageModelHelperTest, TruncatedModelFailsWithoutTakingTheApplicationDown)
{
    TinyLanguageModel tiny;
    ASSERT_TRUE(tiny.generated);
    QFile model(tiny.modelPath());
    ASSERT_TRUE(model.resize(model.size() / 2));
    // Pinned as it is now, so that the helper gets to open it.
    LanguageModelHelperClient client(helperOptions(tiny.modelPath()));
    HelperLanguageModel backend(tiny.cache(), client);
    LocalMeetingSummaryModel summaries(backend);
    LocalMeetingCoachModel coach(backend);
    try {
        runBlocking(summaries.generate(summaryRequest(QStringLiteral("[s1 0.0-1.0] You: Hi"), 64), {}));
        FAIL() << "a truncated model produced a draft";
    } catch (const MeetingSummaryError &error) {
        EXPECT_EQ(error,
                  MeetingSummaryError::unavailable(QStringLiteral(
                      "Apple Intelligence's local model is unavailable. Try later; transcript and export still "
                      "work.")));
    }
    EXPECT_THROW(runBlocking(coach.suggest({QStringLiteral("i"), QStringLiteral("p"), 8}, {})), MeetingCoachError);
    EXPECT_FALSE(client.isRunning());
}

TEST(LanguageModelHelperTest, MalformedOrMismatchedReplyLinesAreErrors)
{
    QTemporaryDir directory;
    const LanguageModelCall call{QStringLiteral("i"), QStringLiteral("p"), 8, {}};
    const std::vector<std::pair<QByteArray, LanguageModelError::Kind>> replies{
        {"this is not json", LanguageModelError::Kind::invalidReply},
        {"[1,2]", LanguageModelError::Kind::invalidReply},
        {R"({"id":99,"text":"hi"})", LanguageModelError::Kind::invalidReply},
        {R"({"id":1})", LanguageModelError::Kind::invalidReply},
        {R"({"id":1,"error":"contextOverflow","message":"too long"})", LanguageModelError::Kind::contextOverflow},
        {R"({"id":1,"error":"failed","message":"no"})", LanguageModelError::Kind::failed},
    };
    for (const auto &[reply, kind] : replies) {
        LanguageModelHelperClient client(helperOptions(QStringLiteral("unused"), fakeHelper(directory, reply)));
        EXPECT_EQ(clientErrorKind(client, call), kind) << reply.data();
    }

    LanguageModelHelperClient valid(
        helperOptions(QStringLiteral("unused"), fakeHelper(directory, R"({"id":1,"text":"hi"})")));
    EXPECT_EQ(runBlocking(valid.generate(call, {})).text, QStringLiteral("hi"));
}

TEST(LanguageModelHelperTest, HelperThatIsMissingOrDiesIsReported)
{
    QTemporaryDir directory;
    const LanguageModelCall call{QStringLiteral("i"), QStringLiteral("p"), 8, {}};
    LanguageModelHelperClient missing(
        helperOptions(QStringLiteral("unused"), directory.filePath(QStringLiteral("none"))));
    EXPECT_EQ(clientErrorKind(missing, call), LanguageModelError::Kind::helperUnavailable);

    const QString dying = directory.filePath(QStringLiteral("dying"));
    QFile script(dying);
    script.open(QIODevice::WriteOnly);
    script.write("#!/bin/sh\necho '{\"ready\":true}'\nread line\nkill -SEGV $$\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    LanguageModelHelperClient crashing(helperOptions(QStringLiteral("unused"), dying));
    EXPECT_EQ(clientErrorKind(crashing, call), LanguageModelError::Kind::failed);

    // An adapter whose helper is missing reports unavailability without
    // starting anything.
    TinyLanguageModel tiny;
    ASSERT_TRUE(tiny.generated);
    LanguageModelHelperClient absent(helperOptions(tiny.modelPath(), directory.filePath(QStringLiteral("none"))));
    HelperLanguageModel backend(tiny.cache(), absent);
    LocalMeetingSummaryModel model(backend);
    EXPECT_EQ(model.availability(),
              MeetingSummaryAvailability::unavailable(
                  QStringLiteral("Apple Intelligence is currently unavailable; transcript and export still work.")));
    EXPECT_THROW(runBlocking(model.generate(summaryRequest(QStringLiteral("x"), 8), {})), MeetingSummaryError);
    EXPECT_FALSE(absent.isRunning());

    // A helper that is there but cannot be started makes the model
    // unavailable from then on.
    const QString broken = directory.filePath(QStringLiteral("broken"));
    QFile garbage(broken);
    garbage.open(QIODevice::WriteOnly);
    garbage.write(QByteArray(64, '\x7f'));
    garbage.close();
    garbage.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    LanguageModelHelperClient unstartable(helperOptions(tiny.modelPath(), broken));
    HelperLanguageModel failing(tiny.cache(), unstartable);
    LocalMeetingSummaryModel failingModel(failing);
    EXPECT_EQ(failingModel.availability(), MeetingSummaryAvailability::available());
    try {
        runBlocking(failingModel.generate(summaryRequest(QStringLiteral("x"), 8), {}));
        ADD_FAILURE() << "an unstartable helper produced a draft";
    } catch (const MeetingSummaryError &error) {
        EXPECT_EQ(error,
                  MeetingSummaryError::unavailable(QStringLiteral(
                      "Apple Intelligence is currently unavailable; transcript and export still work.")));
    }
    EXPECT_EQ(failingModel.availability(), model.availability());
}

// A model file whose digest is not the pinned one never reaches the helper,
// even when it was fine when last checked.
TEST(LanguageModelHelperTest, AModelThatDoesNotMatchItsPinIsNeverOpened)
{
    TinyLanguageModel tiny;
    ASSERT_TRUE(tiny.generated);
    QTemporaryDir directory;
    LanguageModelHelperClient client(helperOptions(tiny.modelPath(), scriptedHelper(directory, answerEveryRequest)));
    HelperLanguageModel backend(tiny.cache(), client);
    LocalMeetingSummaryModel summaries(backend);
    LocalMeetingCoachModel coach(backend);
    EXPECT_EQ(summaries.availability(), MeetingSummaryAvailability::available());

    QFile model(tiny.modelPath());
    ASSERT_TRUE(model.open(QIODevice::ReadWrite));
    const QByteArray original = model.readAll();
    QByteArray damaged = original;
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
    model.close();
    // Replaced by another file, as a copy or a download would.
    QFile::remove(tiny.modelPath());
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    model.write(damaged);
    model.close();

    EXPECT_FALSE(summaries.availability().isAvailable());
    EXPECT_THROW(runBlocking(summaries.generate(summaryRequest(QStringLiteral("[s1 0.0-1.0] You: Hi"), 64), {})),
                 MeetingSummaryError);
    EXPECT_THROW(runBlocking(coach.suggest({QStringLiteral("i"), QStringLiteral("p"), 8}, {})), MeetingCoachError);
    EXPECT_THROW(runBlocking(backend.complete({QStringLiteral("i"), QStringLiteral("p"), 8, {}}, {})),
                 LanguageModelError);
    EXPECT_EQ(runsOf(directory), 0);
}

// The helper ends by itself when idle; a request written just as it ends is
// never read, and goes to a fresh helper instead of failing.
TEST(LanguageModelHelperTest, ARequestAnIdleHelperNeverReadGoesToAFreshOne)
{
    QTemporaryDir directory;
    const LanguageModelCall call{QStringLiteral("i"), QStringLiteral("p"), 8, {}};
    // Its first run ends as an idle helper does, without reading.
    LanguageModelHelperClient client(helperOptions(QStringLiteral("unused"),
                                                   scriptedHelper(directory,
                                                                  QStringLiteral(R"([ "$RUN" -eq 1 ] && exit 0
%1)")
                                                                      .arg(answerEveryRequest))));
    EXPECT_EQ(runBlocking(client.generate(call, {})).text, QStringLiteral("hi"));
    EXPECT_EQ(runsOf(directory), 2);

    // One that read the request and ended is a failure, never retried.
    QTemporaryDir other;
    LanguageModelHelperClient failing(
        helperOptions(QStringLiteral("unused"), scriptedHelper(other, QStringLiteral("read line\nexit 3"))));
    EXPECT_EQ(clientErrorKind(failing, call), LanguageModelError::Kind::failed);
    EXPECT_EQ(runsOf(other), 1);
}

// A first line that is not the helper's ready line ends that helper; the
// next request starts a fresh one.
TEST(LanguageModelHelperTest, AHelperThatDoesNotStartWithItsReadyLineIsReplaced)
{
    QTemporaryDir directory;
    LanguageModelHelperClient client(
        helperOptions(QStringLiteral("unused"),
                      scriptedHelper(directory, answerEveryRequest, QStringLiteral("echo 'loading the model...'"))));
    const LanguageModelCall call{QStringLiteral("i"), QStringLiteral("p"), 8, {}};
    EXPECT_EQ(clientErrorKind(client, call), LanguageModelError::Kind::invalidReply);
    EXPECT_FALSE(client.isRunning());
    EXPECT_EQ(runBlocking(client.generate(call, {})).text, QStringLiteral("hi"));
    EXPECT_EQ(runsOf(directory), 2);
}

TEST(CoachControllerOnTinyModelTest, LiveCoachEndsWithASuggestionOrItsFailureText)
{
    TinyModelHelper helper;
    ASSERT_TRUE(helper.tiny.generated);
    QTemporaryDir state;
    QtMeetingCoachTimers timers;
    LiveMeetingCoach coach(QStringLiteral("user-1"), state.path(),
                           std::make_shared<LocalMeetingCoachModel>(helper.backend), timers, 0, 90);
    MeetingRecord record;
    record.id = QUuid::createUuid();
    MeetingSegment segment;
    segment.id = QUuid::createUuid();
    segment.end = 2;
    segment.text = QStringLiteral("What should we ask about the pricing?");
    record.segments = {segment};

    coach.start(record, [] { return true; });
    ASSERT_TRUE(coach.isRunning()) << coach.message().value_or(QString()).toStdString();
    ASSERT_TRUE(vrell::testing::waitForEvent([&] { return coach.suggestion() || !coach.isRunning(); }));
    if (!coach.suggestion()) {
        const QStringList failures{MeetingCoachError::description(MeetingCoachError::Kind::invalidResponse),
                                   MeetingCoachError::description(MeetingCoachError::Kind::failed),
                                   MeetingCoachError::description(MeetingCoachError::Kind::timedOut)};
        EXPECT_TRUE(failures.contains(coach.message().value_or(QString())))
            << coach.message().value_or(QString()).toStdString();
    }
    coach.stop();
}
