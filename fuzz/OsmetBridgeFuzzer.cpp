/*
 * Takes the input along the path of a bridge message: readLines splits it into lines from a
 * descriptor, OsmetBridgeEnvelope turns each line into a request or refuses it, and
 * OsmetBridgeRouter answers the accepted ones. The doubles below stand in for the recorder and the
 * clock, so no run depends on a microphone or on time. Requests share one router and one
 * connection, so a line can meet state that earlier lines left behind.
 */
#include "FuzzInput.h"
#include "Osmet/BridgeError.h"
#include "Osmet/NarrationClock.h"
#include "Osmet/OsmetBridgeEnvelope.h"
#include "Osmet/OsmetBridgeRouter.h"
#include "Osmet/OsmetBridgeServer.h"
#include "Osmet/OsmetBridgeTransport.h"
#include "Osmet/OsmetNarrationControl.h"

#include <QJsonDocument>
#include <sys/mman.h>
#include <unistd.h>

using namespace vrell;

namespace {

const QString signedInAccount = QStringLiteral("user-1");

// Test double: no recorder runs here, so every start is refused and no
// narration ever exists.
class RefusingNarrationControl final : public OsmetNarrationControl {
public:
    OsmetNarrationSession *narration() const override { return nullptr; }
    void startNarration(const QUuid &, std::function<void(const QVariantMap &)>) override
    {
        // route() has no handler for this, so the router itself has to turn the refusal into the
        // one reply that is expected.
        throw BridgeError(QStringLiteral("microphone_unavailable"));
    }
    bool modelReady() const override { return false; }
    QString recognitionMode() const override { return QStringLiteral("fast"); }
};

// Test double: a clock that stands still and never fires.
class StillNarrationClock final : public NarrationClock {
public:
    double now() const override { return 1; }
    std::unique_ptr<NarrationTimer> after(double, std::function<void()>) override { return {}; }
};

// The input as the bridge socket would deliver it: a descriptor to read.
class InputDescriptor {
public:
    explicit InputDescriptor(const QByteArray &input)
        : m_fd(::memfd_create("osmet-bridge-input", MFD_CLOEXEC))
    {
        // Writing leaves the offset at the end of the file; without the seek back to 0 the reader
        // would see no input at all.
        fuzz::require(m_fd >= 0 && ::write(m_fd, input.constData(), size_t(input.size())) == input.size()
                          && ::lseek(m_fd, 0, SEEK_SET) == 0,
                      "the input can be handed over as a descriptor");
    }
    ~InputDescriptor() { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    InputDescriptor(const InputDescriptor &) = delete;
    InputDescriptor &operator=(const InputDescriptor &) = delete;

    int fd() const { return m_fd; }

private:
    int m_fd;
};

void route(OsmetBridgeRouter &router, const QUuid &connection, const QJsonObject &request)
{
    // The counter is a local captured by reference, so the reply must arrive before handle()
    // returns; a later one would not be counted.
    int replies = 0;
    router.handle(connection, request, [&](const QVariantMap &reply) {
        ++replies;
        // A request without an id passes when its reply has none either, as both sides are then
        // undefined.
        fuzz::require(QJsonObject::fromVariantMap(reply).value(QStringLiteral("id"))
                          == request.value(QStringLiteral("id")),
                      "the reply carries the request's id");
    });
    fuzz::require(replies == 1, "every request gets exactly one reply");
}

} // namespace

// What the companion sends over the bridge socket: newline-ended lines, each
// checked as a request envelope and, when it passes, answered by the router.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    QList<QByteArray> lines;
    try {
        const InputDescriptor descriptor(input);
        OsmetBridgeTransport::readLines(descriptor.fd(), OsmetBridgeServer::maximumRequestBytes,
                                        [&](const QByteArray &line) { lines.append(line); });
        QByteArray framed;
        for (const QByteArray &line : lines)
            framed += line + '\n';
        // For "a\nb" both sides are "a\n", as the unfinished "b" is no line. Without a newline
        // lastIndexOf gives -1, so the expected part is empty and no line may have been delivered.
        fuzz::require(framed == input.first(input.lastIndexOf('\n') + 1),
                      "the lines are the input up to its last newline");
    } catch (const BridgeError &error) {
        // Lines delivered before the over-long one stay in the list and are still routed below.
        fuzz::require(error.code() == QStringLiteral("message_too_large"), "only an over-long line is refused");
    }

    RefusingNarrationControl controller;
    const StillNarrationClock clock;
    // Declared after the controller and the clock, so it is destroyed before them; its first
    // callback refers to the controller.
    OsmetBridgeRouter router({[&]() -> OsmetNarrationControl & { return controller; },
                              [] { return std::optional(signedInAccount); }, [] { return true; }, QStringLiteral("1.0"),
                              clock});
    // A version 5 UUID is derived from its namespace and name, so the connection is the same in
    // each run and a finding can be repeated.
    const QUuid connection = QUuid::createUuidV5(QUuid(), QStringLiteral("fuzz"));
    for (const QByteArray &line : lines) {
        QJsonObject request;
        try {
            request = OsmetBridgeEnvelope::read(line);
        } catch (const BridgeError &error) {
            fuzz::require(error.code() == QStringLiteral("invalid_request"), "one refusal for a bad envelope");
            continue;
        }
        const QByteArray written = QJsonDocument(request).toJson(QJsonDocument::Compact);
        fuzz::require(OsmetBridgeEnvelope::read(written) == request, "an accepted request reads back as written");
        route(router, connection, request);
    }
    return 0;
}
