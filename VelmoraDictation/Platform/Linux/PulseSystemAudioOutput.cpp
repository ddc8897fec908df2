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
// How often the recording looks for the players' news (see PulseLoop): well
// within the mix's hold-back.
constexpr std::chrono::milliseconds pace(100);
// A player buffering this far ahead has it rendered at once by an output
// left to its own latency.
constexpr pa_usec_t deepBuffer = 500'000;

// Whether a playback stream is another process's and plays to an output.
bool isOtherPlayer(const pa_sink_input_info &info, const QByteArray &ownProcess)
{
    if (info.sink == PA_INVALID_INDEX)
        return false;
    const char *process = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
    return !process || ownProcess != process;
}

class PulseSystemAudioChain final : public SystemAudioChain {
public:
    explicit PulseSystemAudioChain(SystemAudioHandlers handlers)
        : m_connection(std::make_unique<PulseConnection>(pace))
        , m_handlers(std::move(handlers))
        , m_ownProcess(QByteArray::number(qint64(::getpid())))
    {
        const QString noOutput = QStringLiteral("No system audio output is available.");
        if (!m_connection->ready())
            throw SystemAudioError(noOutput);
        PulseConnection::Lock lock(*m_connection);
        if (!PulseSources::defaultSinkName(*m_connection))
            throw SystemAudioError(noOutput);
        pa_context *context = m_connection->context();
        if (pa_context_get_server_protocol_version(context) < monitorStreamProtocol)
            throw SystemAudioError(
                QStringLiteral("Vrell could not exclude its own audio. Microphone-only notes are available."));

        pa_context_set_state_callback(context, &PulseSystemAudioChain::connectionChanged, this);
        pa_context_set_subscribe_callback(context, &PulseSystemAudioChain::eventArrived, this);
        m_connection->await(pa_context_subscribe(
            context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT),
            [](pa_context *, int, void *loop) { static_cast<PulseLoop *>(loop)->signal(); }, m_connection->loop()));
        // Outputs first: their anchors make them take back what they already
        // rendered of the players found next.
        m_connection->await(pa_context_get_sink_info_list(context, &PulseSystemAudioChain::outputListed, this));
        m_connection->await(pa_context_get_sink_input_info_list(context, &PulseSystemAudioChain::playerListed, this));
        m_opening = false;
        refreshAnchors();
    }

    ~PulseSystemAudioChain() override { release(); }

    std::optional<QString> release() override
    {
        if (!m_connection)
            return std::nullopt;
        {
            PulseConnection::Lock lock(*m_connection);
            m_stopped = true;
            pa_context_set_state_callback(m_connection->context(), nullptr, nullptr);
            pa_context_set_subscribe_callback(m_connection->context(), nullptr, nullptr);
            m_players.clear();
            m_anchors.clear();
            m_outputs.clear();
        }
        m_connection.reset();
        return std::nullopt;
    }

private:
    // A recording of a whole output's monitor whose audio nobody reads: it
    // pauses once the first arrives. Joining makes the output render again
    // what it had rendered ahead, and its short latency, paused too, keeps the
    // output rendering a player a moment at a time instead of seconds ahead:
    // so a player that plays when the recording starts, or moves here, is
    // recorded from where it plays, not from after the burst its deep buffer
    // was rendered in. But an output held to a short latency also renders a
    // player that starts there at once, before its recording can join, while
    // one left to its own latency renders the start again for the recording
    // that joins it; and an anchor joining an output whose players are being
    // recorded makes it render again what they were given. So every output is
    // anchored as the recording starts; afterwards an output keeps its anchor
    // while a player that was already playing when it arrived there is still
    // joining, and an output with no player has one while a deep-buffered
    // player, which may move there, plays elsewhere.
    using Anchor = std::unique_ptr<PulseRecordStream>;

    struct Player {
        std::uint32_t sink = PA_INVALID_INDEX;
        // Absent while the output's monitor is looked up.
        std::unique_ptr<PulseRecordStream> stream;
        bool deep = false;
        // Already playing when the recording started or when it moved to
        // its output: until its recording has audio.
        bool joining = false;
        // Its recording has had audio.
        bool heard = false;
        bool ended = false;
    };

    // Everything below runs on the loop's thread.

    static void connectionChanged(pa_context *context, void *data)
    {
        auto *self = static_cast<PulseSystemAudioChain *>(data);
        self->m_connection->loop()->signal();
        if (!self->m_stopped && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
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
                self->m_anchors.erase(index);
                self->m_outputs.erase(index);
            } else {
                self->lookUpOutput(index);
            }
            return;
        }
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
            return;
        if (removed) {
            self->forget(index);
            return;
        }
        if (auto *operation = pa_context_get_sink_input_info(context, index, &PulseSystemAudioChain::playerListed,
                                                             self))
            pa_operation_unref(operation);
    }

    static void playerListed(pa_context *, const pa_sink_input_info *info, int eol, void *data)
    {
        auto *self = static_cast<PulseSystemAudioChain *>(data);
        self->m_connection->loop()->signal();
        if (eol != 0 || !info || self->m_stopped)
            return;
        if (!isOtherPlayer(*info, self->m_ownProcess)) {
            self->forget(info->index);
            return;
        }
        const auto known = self->m_players.find(info->index);
        // Once deep, always: an output may have drained what it rendered at once.
        const bool deep = info->buffer_usec >= deepBuffer || (known != self->m_players.end() && known->second.deep);
        if (known != self->m_players.end() && known->second.sink == info->sink && !known->second.ended) {
            known->second.deep = deep;
            self->refreshAnchors();
            return;
        }
        // Seen before: it moved here, already playing.
        const bool moved = known != self->m_players.end();
        self->drop(info->index);
        Player &player = self->m_players[info->index];
        player.sink = info->sink;
        player.deep = deep;
        player.joining = self->m_opening || moved;
        self->refreshAnchors();
        self->lookUpOutput(info->sink);
    }

    // Anchors the output as wanted, then starts the recordings of the
    // players waiting for its monitor.
    static void outputListed(pa_context *, const pa_sink_info *info, int eol, void *data)
    {
        auto *self = static_cast<PulseSystemAudioChain *>(data);
        self->m_connection->loop()->signal();
        if (eol != 0 || !info || self->m_stopped || !info->monitor_source_name)
            return;
        const QString monitorName = QString::fromUtf8(info->monitor_source_name);
        // In the output's own format, so the server converts nothing for its anchor.
        self->m_outputs[info->index] = PulseSourceFormat{monitorName, info->sample_spec.rate,
                                                         int(info->sample_spec.channels), info->channel_map};
        self->refreshAnchors();
        const PulseSourceFormat monitor{monitorName, mixRate, mixChannels};
        for (auto &[key, player] : self->m_players) {
            if (player.stream || player.sink != info->index)
                continue;
            // Named: clang 14, which builds the fuzz targets, cannot capture a structured binding.
            const std::uint32_t index = key;
            player.stream = std::make_unique<PulseRecordStream>(
                *self->m_connection, monitor, "Meeting system audio",
                [self, index](const CapturedAudio &buffer, HostTime hostTime) {
                    self->recorded(index);
                    self->m_handlers.onBuffer(index, buffer, hostTime);
                },
                [self, index] { self->playerEnded(index); }, index);
            if (!player.stream->isOpen())
                self->playerEnded(index);
        }
    }

    bool wantsAnchor(std::uint32_t output) const
    {
        if (m_opening)
            return true;
        bool played = false;
        bool joining = false;
        bool deepElsewhere = false;
        for (const auto &[index, player] : m_players) {
            const bool here = player.sink == output;
            played = played || here;
            joining = joining || (here && player.joining);
            deepElsewhere = deepElsewhere || (!here && player.deep);
        }
        // An anchor is never made for a player already being recorded here.
        return (joining && m_anchors.contains(output)) || (!played && deepElsewhere);
    }

    void refreshAnchors()
    {
        for (const auto &[output, format] : m_outputs) {
            if (!wantsAnchor(output)) {
                m_anchors.erase(output);
                continue;
            }
            if (m_anchors.contains(output))
                continue;
            const std::uint32_t index = output;
            m_anchors[index] = std::make_unique<PulseRecordStream>(
                *m_connection, format, "Meeting system audio pace",
                [this, index](const CapturedAudio &, HostTime) { m_anchors.at(index)->pause(); }, nullptr);
        }
    }

    void lookUpOutput(std::uint32_t sink)
    {
        if (auto *operation = pa_context_get_sink_info_by_index(m_connection->context(), sink,
                                                                &PulseSystemAudioChain::outputListed, this))
            pa_operation_unref(operation);
    }

    // A player's first audio: it has joined, and a player that started
    // playing before may have filled a deep buffer by now.
    void recorded(std::uint32_t index)
    {
        const auto player = m_players.find(index);
        if (player == m_players.end() || std::exchange(player->second.heard, true))
            return;
        player->second.joining = false;
        refreshAnchors();
        if (auto *operation = pa_context_get_sink_input_info(m_connection->context(), index,
                                                             &PulseSystemAudioChain::playerListed, this))
            pa_operation_unref(operation);
    }

    // The stream stays until the player is forgotten: it is the caller.
    void playerEnded(std::uint32_t index)
    {
        m_players[index].ended = true;
        m_handlers.playerEnded(index);
    }

    void forget(std::uint32_t index)
    {
        drop(index);
        refreshAnchors();
    }

    void drop(std::uint32_t index)
    {
        if (m_players.erase(index) > 0)
            m_handlers.playerEnded(index);
    }

    std::unique_ptr<PulseConnection> m_connection;
    SystemAudioHandlers m_handlers;
    const QByteArray m_ownProcess;
    std::map<std::uint32_t, Player> m_players;
    std::map<std::uint32_t, Anchor> m_anchors;
    // Every output's monitor in the output's own format.
    std::map<std::uint32_t, PulseSourceFormat> m_outputs;
    // Until the players found as the recording starts have been listed.
    bool m_opening = true;
    bool m_stopped = false;
};

} // namespace

std::unique_ptr<SystemAudioChain> PulseSystemAudioOutput::build(SystemAudioHandlers handlers)
{
    return std::make_unique<PulseSystemAudioChain>(std::move(handlers));
}

} // namespace vrell
