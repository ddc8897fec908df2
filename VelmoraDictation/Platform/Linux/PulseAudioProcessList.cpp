/*
 * Merges the server's capture and playback streams into one entry per process and reports when
 * such streams change. A watch begins with start(), which opens a connection and subscribes on it;
 * read() then asks that connection for both stream lists, and stop() destroys it. Change notices
 * run on the connection's thread with its loop locked, so the changed handler must not call read()
 * or stop() itself.
 */
#include "PulseAudioProcessList.h"

#include "PulseClientProperties.h"

#include <algorithm>
#include <tuple>

namespace vrell {
namespace {

AudioProcessListError failure(int status)
{
    return AudioProcessListError(AudioProcessListError::Kind::Failed, status, QString::fromUtf8(pa_strerror(status)));
}

// Streams of one process come from one client, with the same properties.
using ProcessKey = std::tuple<std::int32_t, QString, QString, QString>;

struct Listing {
    PulseLoop *loop = nullptr;
    std::vector<AudioProcess> processes;
    bool failed = false;

    // Adds one stream to its process. With two capture streams of one process, the first corked
    // and the second not, the first call inserts the entry with input false and the second turns
    // it true. A process whose streams are all corked is still listed.
    void add(const pa_proplist *properties, bool running, bool isInput)
    {
        const AudioProcess stream = PulseClientProperties::processOf(properties);
        const ProcessKey key{stream.pid, stream.binary, stream.desktopID, stream.flatpakID};
        auto process = std::find_if(processes.begin(), processes.end(), [&](const AudioProcess &known) {
            return ProcessKey{known.pid, known.binary, known.desktopID, known.flatpakID} == key;
        });
        if (process == processes.end())
            process = processes.insert(processes.end(), stream);
        (isInput ? process->input : process->output) |= running;
    }
};

} // namespace

PulseAudioProcessList::~PulseAudioProcessList()
{
    stop();
}

// Replaces an earlier watch, if there is one. When it throws, no watch is left behind.
void PulseAudioProcessList::start(std::function<void()> changed)
{
    stop();
    auto connection = std::make_unique<PulseConnection>();
    if (!connection->ready())
        throw AudioProcessListError(AudioProcessListError::Kind::Unavailable, connection->lastError(),
                                    QStringLiteral("No PulseAudio server is reachable."));
    m_connection = std::move(connection);
    m_loop = m_connection->loop();
    int succeeded = 0;
    {
        PulseConnection::Lock lock(*m_connection);
        // Set before the callbacks are installed, as eventArrived calls it without testing it.
        m_changed = std::move(changed);
        pa_context *context = m_connection->context();
        pa_context_set_subscribe_callback(context, &PulseAudioProcessList::eventArrived, this);
        // This replaces the state callback the connection installed for itself, so stateChanged
        // has to signal the loop too; otherwise a lost server would not wake a waiting await.
        pa_context_set_state_callback(context, &PulseAudioProcessList::stateChanged, this);
        struct Subscribing {
            PulseLoop *loop;
            int *succeeded;
        } subscribing{m_loop, &succeeded};
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SINK_INPUT);
        pa_operation *subscription = pa_context_subscribe(
            context, mask,
            [](pa_context *, int success, void *data) {
                auto *subscribing = static_cast<Subscribing *>(data);
                *subscribing->succeeded = success;
                subscribing->loop->signal();
            },
            &subscribing);
        m_connection->await(subscription);
    }
    if (!succeeded) {
        // Taken before stop() destroys the connection. The lock's block has ended by now because
        // that destruction takes the lock itself.
        const int status = m_connection->lastError();
        stop();
        throw failure(status);
    }
}

// Gives an empty list when no watch is running, and throws when the server is lost or a query
// fails.
std::vector<AudioProcess> PulseAudioProcessList::read()
{
    if (!m_connection)
        return {};
    PulseConnection::Lock lock(*m_connection);
    pa_context *context = m_connection->context();
    if (pa_context_get_state(context) != PA_CONTEXT_READY)
        throw failure(m_connection->lastError());

    // Both queries fill the same listing, so a process that records and plays gets one entry with
    // both flags.
    Listing listing;
    listing.loop = m_connection->loop();
    pa_operation *inputs = pa_context_get_source_output_info_list(
        context,
        [](pa_context *, const pa_source_output_info *info, int eol, void *data) {
            auto *listing = static_cast<Listing *>(data);
            // Only the end of the list or a failure signals the loop; single entries need not wake
            // the waiting caller.
            if (eol == 0 && info) {
                listing->add(info->proplist, !info->corked, true);
                return;
            }
            if (eol < 0)
                listing->failed = true;
            listing->loop->signal();
        },
        &listing);
    if (!inputs)
        throw failure(m_connection->lastError());
    // The listing is a local the callback writes to, so the function must not throw or return
    // while a query is still running.
    m_connection->await(inputs);
    pa_operation *outputs = pa_context_get_sink_input_info_list(
        context,
        [](pa_context *, const pa_sink_input_info *info, int eol, void *data) {
            auto *listing = static_cast<Listing *>(data);
            if (eol == 0 && info) {
                listing->add(info->proplist, !info->corked, false);
                return;
            }
            if (eol < 0)
                listing->failed = true;
            listing->loop->signal();
        },
        &listing);
    if (!outputs)
        throw failure(m_connection->lastError());
    m_connection->await(outputs);
    if (listing.failed)
        throw failure(m_connection->lastError());
    return listing.processes;
}

void PulseAudioProcessList::stop()
{
    // Destroying the connection stops its thread: no notice runs afterwards.
    auto connection = std::move(m_connection);
    // Until the connection's thread has been joined, its callbacks may still use m_loop and
    // m_changed, so these are cleared only afterwards. Without a connection this does nothing.
    connection.reset();
    m_loop = nullptr;
    m_changed = nullptr;
}

void PulseAudioProcessList::eventArrived(pa_context *, pa_subscription_event_type_t, std::uint32_t, void *self)
{
    // The event's type and index are ignored: the notice only says that something changed, and
    // read() gets the whole state afresh.
    static_cast<PulseAudioProcessList *>(self)->m_changed();
}

void PulseAudioProcessList::stateChanged(pa_context *context, void *self)
{
    auto *list = static_cast<PulseAudioProcessList *>(self);
    list->m_loop->signal();
    // A server that went away is a change: the next read tells the failure.
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && list->m_changed)
        list->m_changed();
}

} // namespace vrell
