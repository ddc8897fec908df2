/*
 * Answers which application has the active window by walking the accessibility bus, and turns the
 * bus's window events into activation switches. Both classes go through activeApplication(), which
 * asks our own windows first and then scans the other applications; neither uses the bus before
 * AtspiAccessibility::connect() succeeds. The watch hands its own pointer to the event listener,
 * so the listener must be gone before the watch is.
 */
#include "AtspiWorkspace.h"

#include "AtspiAccessibility.h"
#include "OwnWindows.h"

// AT-SPI pulls in GLib, whose headers use names Qt defines as macros.
#undef signals
#include <atspi/atspi.h>

#include <memory>

namespace vrell {

namespace {

// The accessors used here hand over a reference, which has to be dropped on every way out of the
// scan; unique_ptr never calls this with null.
struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPointer = std::unique_ptr<T, GObjectRelease>;

bool isActive(AtspiAccessible *window)
{
    GObjectPointer<AtspiStateSet> states(atspi_accessible_get_state_set(window));
    return states && atspi_state_set_contains(states.get(), ATSPI_STATE_ACTIVE);
}

QString accessibleName(AtspiAccessible *accessible)
{
    // The name is allocated for the caller and null on failure, which gives an empty string; it is
    // freed once Qt has its own copy.
    gchar *name = atspi_accessible_get_name(accessible, nullptr);
    const QString result = QString::fromUtf8(name ? name : "");
    g_free(name);
    return result;
}

// The application whose window is active: ours, as the application knows
// it, else the one found scanning every other application on the bus (the
// bus has no call that names it). The bus tells an application's process
// itself, without asking the application.
std::optional<FrontmostApplication> activeApplication()
{
    if (auto own = OwnWindows().frontmostApplication())
        return own;
    GObjectPointer<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return std::nullopt;
    // A failed count comes back negative and skips the loop; an application that left the bus
    // since the count gives null below and is passed over.
    const gint applications = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint index = 0; index < applications; ++index) {
        GObjectPointer<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop.get(), index, nullptr));
        if (!application)
            continue;
        const qint32 process = qint32(atspi_accessible_get_process_id(application.get(), nullptr));
        // None of our windows is frontmost by now, so our own entry on the bus cannot be the
        // answer.
        if (OwnWindows::isOwnProcess(process))
            continue;
        const gint windows = atspi_accessible_get_child_count(application.get(), nullptr);
        for (gint child = 0; child < windows; ++child) {
            GObjectPointer<AtspiAccessible> window(
                atspi_accessible_get_child_at_index(application.get(), child, nullptr));
            if (window && isActive(window.get()))
                return FrontmostApplication{process, accessibleName(application.get())};
        }
    }
    return std::nullopt;
}

const char *const windowEvents[] = {"window:activate", "window:deactivate"};

} // namespace

AtspiWorkspace::AtspiWorkspace(const AtspiAccessibility &accessibility)
    : m_accessibility(accessibility)
{
}

std::optional<FrontmostApplication> AtspiWorkspace::frontmostApplication() const
{
    if (!m_accessibility.connect())
        return std::nullopt;
    return activeApplication();
}

AtspiInputWatch::AtspiInputWatch(const AtspiAccessibility &accessibility)
    : m_accessibility(accessibility)
{
}

AtspiInputWatch::~AtspiInputWatch()
{
    stop();
}

WatchedInput AtspiInputWatch::activation(WindowEvent event, qint32 windowProcess, std::optional<qint32> activeProcess)
{
    // Activated in process 4100 reports 4100. Deactivated in 4100 reports 5200 if a window of 5200
    // is active by then, and 0 if none is.
    WatchedInput input;
    input.kind = WatchedInput::Kind::Activation;
    // Another accessible window activated before this one lost focus, and
    // its own activation named it already.
    input.processIdentifier = event == WindowEvent::activated ? windowProcess
                                                              : activeProcess.value_or(unnamedApplication);
    return input;
}

void AtspiInputWatch::changed(AtspiEvent *change, void *self)
{
    auto *watch = static_cast<AtspiInputWatch *>(self);
    if (watch->m_handler && change->source && change->type) {
        const qint32 windowProcess = qint32(atspi_accessible_get_process_id(change->source, nullptr));
        if (qstrcmp(change->type, "window:activate") == 0) {
            watch->m_handler(activation(WindowEvent::activated, windowProcess, std::nullopt));
        } else {
            const std::optional<FrontmostApplication> active = activeApplication();
            watch->m_handler(activation(WindowEvent::deactivated, windowProcess,
                                        active ? std::optional<qint32>(active->processIdentifier) : std::nullopt));
        }
    }
    // The event is ours to free, even when no handler is set or it lacks a source.
    g_boxed_free(ATSPI_TYPE_EVENT, change);
}

void AtspiInputWatch::start(Handler handler)
{
    // Starting again only swaps the handler: the listener already registered keeps calling
    // changed(), which reads m_handler each time.
    m_handler = std::move(handler);
    if (m_listener || !m_accessibility.connect())
        return;
    m_listener = atspi_event_listener_new(&AtspiInputWatch::changed, this, nullptr);
    for (const char *event : windowEvents)
        atspi_event_listener_register(m_listener, event, nullptr);
}

void AtspiInputWatch::stop()
{
    m_handler = nullptr;
    if (!m_listener)
        return;
    // The listener holds a bare pointer to this watch, so both events are deregistered before it
    // is released.
    for (const char *event : windowEvents)
        atspi_event_listener_deregister(m_listener, event, nullptr);
    g_object_unref(m_listener);
    m_listener = nullptr;
}

} // namespace vrell
