#include "PulseSystemAudioOutput.h"

#include "PulseRecordStream.h"

namespace vrell {
namespace {

struct SinkFormat {
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint32_t rate = 0;
    int channels = 0;
};

class PulseSystemAudioChain final : public SystemAudioChain {
public:
    PulseSystemAudioChain(SystemAudioOutput::BufferHandler onBuffer, std::function<void()> outputChanged)
        : m_connection(std::make_unique<PulseConnection>())
        , m_onBuffer(std::move(onBuffer))
        , m_outputChanged(std::move(outputChanged))
    {
        const QString noOutput = QStringLiteral("No system audio output is available.");
        if (!m_connection->ready())
            throw SystemAudioError(noOutput);
        PulseConnection::Lock lock(*m_connection);
        const auto sink = PulseSources::defaultSinkName(*m_connection);
        const auto monitor = sink ? PulseSources::monitorOfSink(*m_connection, *sink) : std::nullopt;
        const auto source = monitor ? PulseSources::find(*m_connection, *monitor) : std::nullopt;
        if (!source)
            throw SystemAudioError(noOutput);
        if (source->rate == 0 || source->channels < 1 || source->channels > 32)
            throw SystemAudioError(QStringLiteral("System audio returned an unsupported PCM format."));
        m_sinkName = *sink;
        m_sink = readSink(*sink);

        pa_context_set_subscribe_callback(m_connection->context(), &PulseSystemAudioChain::eventArrived, this);
        m_connection->await(pa_context_subscribe(
            m_connection->context(), pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK),
            [](pa_context *, int, void *loop) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
            },
            m_connection->loop()));
        m_stream = std::make_unique<PulseRecordStream>(*m_connection, *source, "Meeting system audio", m_onBuffer,
                                                       [this] { changed(); });
        QString error;
        if (!m_stream->waitUntilRecording(error)) {
            m_stopped = true;
            m_stream.reset();
            pa_context_set_subscribe_callback(m_connection->context(), nullptr, nullptr);
            throw SystemAudioError(QStringLiteral("Start system audio failed (") + error + QStringLiteral(")."));
        }
    }

    ~PulseSystemAudioChain() override { release(); }

    std::optional<QString> release() override
    {
        if (!m_connection)
            return std::nullopt;
        {
            PulseConnection::Lock lock(*m_connection);
            m_stopped = true;
            pa_context_set_subscribe_callback(m_connection->context(), nullptr, nullptr);
            m_stream.reset();
        }
        m_connection.reset();
        return std::nullopt;
    }

private:
    // With the loop locked, not on its thread.
    SinkFormat readSink(const QString &name)
    {
        struct Lookup {
            pa_threaded_mainloop *loop;
            SinkFormat sink;
        } lookup{m_connection->loop(), {}};
        m_connection->await(pa_context_get_sink_info_by_name(
            m_connection->context(), name.toUtf8().constData(),
            [](pa_context *, const pa_sink_info *info, int eol, void *data) {
                auto *lookup = static_cast<Lookup *>(data);
                if (eol == 0 && info)
                    lookup->sink = {info->index, info->sample_spec.rate, int(info->sample_spec.channels)};
                pa_threaded_mainloop_signal(lookup->loop, 0);
            },
            &lookup));
        return lookup.sink;
    }

    // On the loop's thread.
    void changed()
    {
        if (!m_stopped)
            m_outputChanged();
    }

    static void eventArrived(pa_context *context, pa_subscription_event_type_t type, std::uint32_t index, void *data)
    {
        auto *self = static_cast<PulseSystemAudioChain *>(data);
        if (self->m_stopped)
            return;
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            pa_operation_unref(pa_context_get_server_info(
                context,
                [](pa_context *, const pa_server_info *info, void *data) {
                    auto *self = static_cast<PulseSystemAudioChain *>(data);
                    const QString now = info && info->default_sink_name ? QString::fromUtf8(info->default_sink_name)
                                                                        : QString();
                    if (now != self->m_sinkName)
                        self->changed();
                },
                self));
        } else if (facility == PA_SUBSCRIPTION_EVENT_SINK && index == self->m_sink.index) {
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                self->changed();
                return;
            }
            pa_operation_unref(pa_context_get_sink_info_by_index(
                context, index,
                [](pa_context *, const pa_sink_info *info, int eol, void *data) {
                    auto *self = static_cast<PulseSystemAudioChain *>(data);
                    if (eol == 0 && info
                        && (info->sample_spec.rate != self->m_sink.rate
                            || int(info->sample_spec.channels) != self->m_sink.channels))
                        self->changed();
                },
                self));
        }
    }

    std::unique_ptr<PulseConnection> m_connection;
    SystemAudioOutput::BufferHandler m_onBuffer;
    std::function<void()> m_outputChanged;
    std::unique_ptr<PulseRecordStream> m_stream;
    QString m_sinkName;
    SinkFormat m_sink;
    bool m_stopped = false;
};

} // namespace

std::unique_ptr<SystemAudioChain> PulseSystemAudioOutput::build(BufferHandler onBuffer,
                                                                std::function<void()> outputChanged)
{
    return std::make_unique<PulseSystemAudioChain>(std::move(onBuffer), std::move(outputChanged));
}

} // namespace vrell
