#pragma once

#include "AsyncEvent.h"
#include "CancellationToken.h"
#include "LanguageModelCall.h"
#include "LanguageModelHelperLines.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vrell {

// Runs requests in the language-model helper process, one at a time in the
// order they come. The helper is started on the first request (loading the
// model), kept for the next ones, and ends itself after an idle time (a
// request it ended without reading goes to a fresh helper); a cancelled
// request kills it, and so does a line from it that is not ours. Whatever
// the helper does (crash, garbage, silence until the time-out) ends as a
// LanguageModelError, never as the application's end. Lives on the thread
// that creates it.
class LanguageModelHelperClient : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString helperPath;
        QString modelPath;
        int threads = 4;
        int contextTokens = 8192;
        int idleSeconds = 60;
        // For loading the model and for each reply.
        std::chrono::milliseconds loadTimeout{std::chrono::minutes(2)};
        std::chrono::milliseconds replyTimeout{std::chrono::minutes(10)};
    };

    explicit LanguageModelHelperClient(Options options, QObject *parent = nullptr);
    ~LanguageModelHelperClient() override;

    const Options &options() const { return m_options; }
    // The helper is running with the model loaded.
    bool isRunning() const;

    // Throws LanguageModelError or CancelledError.
    QCoro::Task<LanguageModelReply> generate(LanguageModelCall call, CancellationToken token);

private:
    QCoro::Task<void> waitForTurn(CancellationToken token);
    void finishTurn();
    QCoro::Task<void> ensureStarted(CancellationToken token);
    // The next complete line from the helper, or none when it ended.
    QCoro::Task<std::optional<QByteArray>> nextLine(std::chrono::milliseconds timeout, CancellationToken token);
    void wake();
    void stopHelper();
    // The helper ended by itself with success, as it does only when idle.
    bool endedIdle() const;
    static QByteArray requestLine(const LanguageModelCall &call, qint64 id);

    Options m_options;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_buffer;
    std::optional<AsyncEvent> m_wake;
    bool m_busy = false;
    std::deque<std::shared_ptr<AsyncEvent>> m_waiting;
    qint64 m_nextRequest = 1;
};

} // namespace vrell
