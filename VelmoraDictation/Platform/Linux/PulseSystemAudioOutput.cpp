#include "PulseSystemAudioOutput.h"

#include "PulseRecordStream.h"

#include <QByteArray>
#include <chrono>
#include <map>
#include <unistd.h>

namespace vrell {
namespace {

// Every player is recorded in one format, so their buffers add up.
constexpr std::uint32_t mixRate = 48000;
constexpr int mixChannels = 2;
// The first protocol version whose record streams can follow one playback stream.
constexpr std::uint32_t monitorStreamProtocol = 13;
// How often the recording looks for the players' audio (see PulseLoop): well
// within the mix's hold-back.
constexpr std::chrono::milliseconds pace(100);
// How far ahead an anchored output renders. A player starting there has its
// first moments rendered that far ahead of the recording's joining, and the
// output's taking them back for the player's audio never reaches a recording
// that joined after it: at most this much of a start is lost.
constexpr std::chrono::microseconds anchorFragment(10'000);

// Whether a playback stream is another process's and plays to an output.
bool isOtherPlayer(const pa_sink_input_info &info, const QByteArray &ownProcess)
{
    if (info.sink == PA_INVALID_INDEX)
        return false;
    const char *process = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
    return !process || ownProcess != process;
}

// The players' audio comes over a paced connection; their news over one of
// its own that answers at once. An output held to a moment at a time by its
// anchor plays a new player's start before the recording has joined it, and
// is not made to render it again: the recording has to join within that
// moment, which a pace of the news would cost several times over.
class PulseSystemAudioChain final : public SystemAudioChain {
public:
    explicit PulseSystemAudioChain(SystemAudioHandlers handlers)
        : m_audio(std::make_unique<PulseConnection>(pace))
        , m_news(std::make_unique<PulseConnection>())
        , m_handlers(std::move(handlers))
        , m_ownProcess(QByteArray::number(qint64(::getpid())))
    {
        const QString noOutput = QStringLiteral("No system audio output is available.");
        if (!m_audio->ready() || !m_news->ready())
            throw SystemAudioError(noOutput);
        PulseConnection::Lock lock(*m_news);
        if (!PulseSources::defaultSinkName(*m_news))
            throw SystemAudioError(noOutput);
        pa_context *context = m_news->context();
        if (pa_context_get_server_protocol_version(context) < monitorStreamProtocol)
            throw SystemAudioError(
                QStringLiteral("Vrell could not exclude its own audio. Microphone-only notes are available."));

        {
            PulseConnection::Lock audio(*m_audio);
            pa_context_set_state_callback(m_audio->context(), &PulseSystemAudioChain::connectionChanged, this);
        }
        pa_context_set_state_callback(context, &PulseSystemAudioChain::connectionChanged, this);
        pa_context_set_subscribe_callback(context, &PulseSystemAudioChain::eventArrived, this);
        m_news->await(pa_context_subscribe(
            context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT),
            [](pa_context *, int, void *loop) { static_cast<PulseLoop *>(loop)->signal(); }, m_news->loop()));
        // Outputs first: their anchors make them take back what they already
        // rendered of the players found next.
        m_news->await(pa_context_get_sink_info_list(context, &PulseSystemAudioChain::outputListed, this));
        m_news->await(pa_context_get_sink_input_info_list(context, &PulseSystemAudioChain::playerListed, this));
    }

    ~PulseSystemAudioChain() override { release(); }

    std::optional<QString> release() override
    {
        if (!m_audio)
            return std::nullopt;
        {
            PulseConnection::Lock news(*m_news);
            PulseConnection::Lock audio(*m_audio);
            m_stopped = true;
            for (pa_context *context : {m_news->context(), m_audio->context()}) {
                pa_context_set_state_callback(context, nullptr, nullptr);
                pa_context_set_subscribe_callback(context, nullptr, nullptr);
            }
            m_players.clear();
            m_anchors.clear();
        }
        m_news.reset();
        m_audio.reset();
        return std::nullopt;
    }

private:
    // A recording of a whole output's monitor whose audio nobody reads: it
    // pauses once the first arrives. Joining makes the output render again
    // what it had rendered ahead, and its short latency, paused too, keeps the
    // output rendering a player a moment at a time instead of seconds ahead:
    // so a player that plays when the recording starts, or joins or moves
    // here later, is recorded from where it plays, not from after the burst
    // its deep buffer was rendered in, and one that starts here is recorded
    // from its first moment.
    using Anchor = std::unique_ptr<PulseRecordStream>;

    struct Player {
        std::uint32_t sink = PA_INVALID_INDEX;
        // Absent while the output's monitor is looked up.
        std::unique_ptr<PulseRecordStream> stream;
        bool ended = false;
    };

    // Everything below runs on a loop's thread: the news handlers take the
    // audio connection's lock too, so the players and the anchors are only
    // ever touched under it.

    static void connectionChanged(pa_context *context, void *data)
    {
        auto *self = static_cast<PulseSystemAudioChain *>(data);
        const bool news = context == self->m_news->context();
        (news ? self->m_news : self->m_audio)->loop()->signal();
        if (self->m_stopped || PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            return;
        if (!news) {
            self->m_handlers.outputChanged();
            return;
        }
        PulseConnection::Lock audio(*self->m_audio);
        self->m_handlers.outputChanged();
    }

    static void eventArrived(pa_context *context, pa_subscription_event_type_t type, std::uint32_t index, void *data)
    {
        auto *self = static_cast<PulseSystemAudioChain *>(data);
        if (self->m_stopped)
            return;
        const bool removed = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK) {
            if (removed) {
                PulseConnection::Lock audio(*self->m_audio);
                self->m_anchors.erase(index);
                self->m_monitors.erase(index);
            } else if (auto *operation = pa_context_get_sink_info_by_index(
                           context, index, &PulseSystemAudioChain::outputListed, self)) {
                pa_operation_unref(operation);
            }
            return;
        }
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
            return;
        if (removed) {
            PulseConnection::Lock audio(*self->m_audio);
            self->forget(index);
            return;
        }
        if (auto *operation = pa_context_get_sink_input_info(context, index, &PulseSystemAudioChain::playerListed,
                                                             self))
            pa_operation_unref(operation);
    }

    static void playerListed(pa_context *context, const pa_sink_input_info *info, int eol, void *data)
    {
        auto *self = static_cast<PulseSystemAudioChain *>(data);
        self->m_news->loop()->signal();
        if (eol != 0 || !info || self->m_stopped)
            return;
        PulseConnection::Lock audio(*self->m_audio);
        if (!isOtherPlayer(*info, self->m_ownProcess)) {
            self->forget(info->index);
            return;
        }
        const auto known = self->m_players.find(info->index);
        if (known != self->m_players.end() && known->second.sink == info->sink && !known->second.ended)
            return;
        self->forget(info->index);
        self->m_players[info->index].sink = info->sink;
        // The output's monitor is known from its anchor: no look-up stands
        // between the player's start and its recording.
        if (self->m_monitors.contains(info->sink)) {
            self->startRecordings(info->sink);
            return;
        }
        if (auto *operation = pa_context_get_sink_info_by_index(context, info->sink,
                                                                &PulseSystemAudioChain::outputListed, self))
            pa_operation_unref(operation);
    }

    // Anchors the output, and starts the recordings of the players waiting
    // for its monitor.
    static void outputListed(pa_context *, const pa_sink_info *info, int eol, void *data)
    {
        auto *self = static_cast<PulseSystemAudioChain *>(data);
        self->m_news->loop()->signal();
        if (eol != 0 || !info || self->m_stopped || !info->monitor_source_name)
            return;
        PulseConnection::Lock audio(*self->m_audio);
        const QString monitorName = QString::fromUtf8(info->monitor_source_name);
        self->m_monitors[info->index] = monitorName;
        if (!self->m_anchors.contains(info->index)) {
            // In the output's own format, so the server converts nothing for it.
            const PulseSourceFormat native{monitorName, info->sample_spec.rate, int(info->sample_spec.channels),
                                           info->channel_map};
            const auto index = info->index;
            self->m_anchors[index] = std::make_unique<PulseRecordStream>(
                *self->m_audio, native, "Meeting system audio pace",
                [self, index](const CapturedAudio &, HostTime) { self->m_anchors[index]->pause(); }, nullptr,
                std::nullopt, anchorFragment);
        }
        self->startRecordings(info->index);
    }

    // With the audio connection locked: records the players of one output
    // that wait for their recording, asking the server at once.
    void startRecordings(std::uint32_t sink)
    {
        const PulseSourceFormat monitor{m_monitors.at(sink), mixRate, mixChannels};
        bool started = false;
        for (auto &[key, player] : m_players) {
            if (player.stream || player.sink != sink)
                continue;
            // Named: clang 14, which builds the fuzz targets, cannot capture a structured binding.
            const std::uint32_t index = key;
            player.stream = std::make_unique<PulseRecordStream>(
                *m_audio, monitor, "Meeting system audio",
                [this, index](const CapturedAudio &buffer, HostTime hostTime) {
                    m_handlers.onBuffer(index, buffer, hostTime);
                },
                [this, index] { playerEnded(index); }, index);
            started = true;
            if (!player.stream->isOpen())
                playerEnded(index);
        }
        if (started)
            m_audio->loop()->hurry();
    }

    // The stream stays until the player is forgotten: it is the caller.
    void playerEnded(std::uint32_t index)
    {
        m_players[index].ended = true;
        m_handlers.playerEnded(index);
    }

    void forget(std::uint32_t index)
    {
        if (m_players.erase(index) > 0)
            m_handlers.playerEnded(index);
    }

    std::unique_ptr<PulseConnection> m_audio;
    std::unique_ptr<PulseConnection> m_news;
    SystemAudioHandlers m_handlers;
    const QByteArray m_ownProcess;
    std::map<std::uint32_t, Player> m_players;
    std::map<std::uint32_t, Anchor> m_anchors;
    // Each output's monitor source, by the output's number.
    std::map<std::uint32_t, QString> m_monitors;
    bool m_stopped = false;
};

} // namespace

std::unique_ptr<SystemAudioChain> PulseSystemAudioOutput::build(SystemAudioHandlers handlers)
{
    return std::make_unique<PulseSystemAudioChain>(std::move(handlers));
}

} // namespace vrell
