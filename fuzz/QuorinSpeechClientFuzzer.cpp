#include "FuzzInput.h"
#include "Integrations/LoopbackQuorinSpeechClient.h"
#include "Integrations/QuorinComputeConnection.h"
#include "JsonReader.h"
#include "UuidText.h"

#include <QFile>
#include <QTemporaryDir>
#include <exception>
#include <optional>

using namespace vrell;

namespace {

const QString model = QStringLiteral("parakeet-tdt-0.6b-v3-coreml");
const QString epoch = QStringLiteral("0B8E2C9A-4D1F-4E37-9A55-3C2D1E0F9A8B");

void writePrivateFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    fuzz::require(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
                      && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner),
                  "the connection can be written as private files");
}

// The outcome of a call whose transport answers at once: its value, or
// nothing when the client refused the reply for what it is.
template <typename T> std::optional<T> outcome(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr failure;
    bool done = false;
    const auto wait = [&]() -> QCoro::Task<void> {
        try {
            value = co_await task;
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    };
    auto waiting = wait();
    fuzz::require(done, "the client waits for nothing but its transport");
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const QuorinSpeechError &) {
        return std::nullopt;
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    }
    return value;
}

QCoro::Task<bool> done(QCoro::Task<void> task)
{
    co_await task;
    co_return true;
}

} // namespace

// Replies of the compute application's speech host, read through the
// client's own checks: the input's parts, split at NUL bytes, answer its
// requests in turn (capabilities, model setup, capabilities, the run's
// start, an appended chunk, the cancel, the finished run). What the client
// accepts keeps its promises: a started run has a UUID, a finished run a
// sound transcript.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> replies = fuzz::bytes(data, size).split('\0');
    const QTemporaryDir folder;
    fuzz::require(folder.isValid(), "a temporary folder");
    const QString connectionPath = folder.filePath(QStringLiteral("connection.json"));
    const QString discoveryPath = folder.filePath(QStringLiteral("discovery.json"));
    writePrivateFile(
        connectionPath,
        R"({"version":1,"clientId":"vrell-client","token":"AbCdEfGhIjKlMnOpQrStUvWxYz0123456789_-abcde","discoveryPath":")"
            + QFile::encodeName(discoveryPath) + "\"}");
    writePrivateFile(discoveryPath, R"({"version":1,"url":"http://127.0.0.1:48123"})");

    qsizetype answered = 0;
    const LoopbackQuorinSpeechClient::Transport transport = [&](HttpRequest,
                                                                CancellationToken) -> QCoro::Task<QByteArray> {
        co_return answered < replies.size() ? replies[answered++] : QByteArray();
    };
    LoopbackQuorinSpeechClient client(
        connectionPath, QuorinComputeConnection::read(connectionPath).identity(), epoch,
        []() -> QCoro::Task<void> { co_return; }, nullptr, transport);

    outcome(done(client.setup(model)));
    const std::optional<QString> runID = outcome(client.begin(model, std::nullopt));
    if (runID)
        fuzz::require(UuidText::parse(*runID).has_value(), "a started run has a UUID");
    const QString run = runID.value_or(QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001"));
    outcome(done(client.append({0.25f, -0.5f}, run, 7, {})));
    outcome(done(client.cancel(run)));
    if (const std::optional<Transcription> transcript = outcome(client.finish(run, {}))) {
        try {
            LoopbackQuorinSpeechClient::requireSound(*transcript);
        } catch (const QuorinSpeechError &) {
            fuzz::require(false, "a finished run's transcript is sound");
        }
    }
    return 0;
}
