/*
 * Finds the focused element of a process and its selection, and rewrites the text before a field's
 * caret, by way of the AT-SPI bus. Work on the bus starts with connect(), which probes it before
 * libatspi is initialised and, after a failure, tries again on the next call. Focus reading then
 * goes from the desktop to the application and its focused descendant through libatspi. Rewriting
 * uses a separate D-Bus connection, opened on first use and kept until destruction.
 */
#include "AtspiAccessibility.h"

#include "AtspiEditableText.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QUuid>

// AT-SPI pulls in GLib, whose headers use names Qt defines as macros.
#undef signals
#include <atspi/atspi.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace vrell {

namespace {

// Replies of a slow or hung application must not freeze the main thread.
constexpr int replyTimeoutMilliseconds = 250;
// The first question for the bus's address may start its launcher (D-Bus
// activation), which a loaded machine takes well over a reply's bound to do.
constexpr int activationTimeoutMilliseconds = 5000;

struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// Owns one reference and drops it at scope end, so it may only wrap objects the caller has to
// release.
template <typename T> using GObjectPointer = std::unique_ptr<T, GObjectRelease>;

// Copies both names out, so the result stays usable after the accessible object is released.
AccessibleElement elementName(AtspiAccessible *accessible)
{
    return {QString::fromUtf8(accessible->parent.app->bus_name), QString::fromUtf8(accessible->parent.path)};
}

GObjectPointer<AtspiAccessible> applicationOfProcess(qint32 processIdentifier)
{
    GObjectPointer<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return nullptr;
    // libatspi reports an error as -1, which skips the loop and ends as not found.
    const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint index = 0; index < count; ++index) {
        GObjectPointer<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop.get(), index, nullptr));
        if (application && qint32(atspi_accessible_get_process_id(application.get(), nullptr)) == processIdentifier)
            return application;
    }
    return nullptr;
}

// Lets the application search its own tree through the collection interface, in one query, instead
// of fetching the tree node by node. Null when it lacks that interface, the query fails or nothing
// matches.
GObjectPointer<AtspiAccessible> focusedDescendant(AtspiAccessible *application)
{
    GObjectPointer<AtspiCollection> collection(atspi_accessible_get_collection_iface(application));
    if (!collection)
        return nullptr;
    GObjectPointer<AtspiStateSet> states(atspi_state_set_new(nullptr));
    atspi_state_set_add(states.get(), ATSPI_STATE_FOCUSED);
    // Only the focused state restricts the search; the attribute, role and interface criteria are
    // left empty. The query below asks for one match at most.
    GObjectPointer<AtspiMatchRule> rule(
        atspi_match_rule_new(states.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
                             ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE));
    GArray *matches = atspi_collection_get_matches(collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL,
                                                   1, TRUE, nullptr);
    if (!matches)
        return nullptr;
    GObjectPointer<AtspiAccessible> focused;
    // The array's elements each carry a reference that the loop below drops, so the returned
    // element needs one of its own first.
    if (matches->len > 0)
        focused.reset(static_cast<AtspiAccessible *>(g_object_ref(g_array_index(matches, AtspiAccessible *, 0))));
    for (guint index = 0; index < matches->len; ++index)
        g_object_unref(g_array_index(matches, AtspiAccessible *, index));
    g_array_free(matches, TRUE);
    return focused;
}

// Gives the first selection as start and length, so offsets 4 to 9 become {4, 5}. Without a
// selection it is the caret's position with length 0, and nothing when the element has no text
// interface or the caret cannot be read.
std::optional<TextRange> selectedRange(AtspiAccessible *accessible)
{
    GObjectPointer<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    if (!text)
        return std::nullopt;
    GError *error = nullptr;
    if (atspi_text_get_n_selections(text.get(), &error) > 0) {
        AtspiRange *range = atspi_text_get_selection(text.get(), 0, &error);
        if (!range)
            return std::nullopt;
        const TextRange selection{range->start_offset, range->end_offset - range->start_offset};
        g_free(range);
        return selection;
    }
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    const gint caret = atspi_text_get_caret_offset(text.get(), &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    return TextRange{caret, 0};
}

// Compares composed forms, since a field may hand back an accented letter as one code point where
// we sent a base letter and a combining mark.
bool sameText(const QString &one, const QString &other)
{
    return one.normalized(QString::NormalizationForm_C) == other.normalized(QString::NormalizationForm_C);
}

// The accessibility bus's address, once we could reach that bus ourselves:
// libatspi aborts the process when it cannot connect.
std::optional<QString> reachableAccessibilityBus(int replyTimeout)
{
    QString address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (address.isEmpty()) {
        // Without a session bus the accessibility bus cannot be found, and
        // libatspi would try to start one.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !QDBusConnection::sessionBus().isConnected())
            return std::nullopt;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress"));
        const QDBusReply<QString> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, replyTimeout);
        if (!reply.isValid() || reply.value().isEmpty())
            return std::nullopt;
        address = reply.value();
    }
    // A unique name keeps the probe apart from other connections Qt holds. The connection object
    // is a temporary, gone before the name is disconnected on the next line.
    const QString probe = QStringLiteral("vrell-a11y-probe-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const bool reachable = QDBusConnection::connectToBus(address, probe).isConnected();
    QDBusConnection::disconnectFromBus(probe);
    if (!reachable)
        return std::nullopt;
    return address;
}

} // namespace

bool AtspiAccessibility::connect() const
{
    if (!m_connected) {
        // exchange() yields the old flag, so only the first attempt gets the 5000 ms bound; later
        // ones block the main thread for 250 ms at most while waiting for the address.
        const std::optional<QString> address = reachableAccessibilityBus(
            std::exchange(m_askedForAddress, true) ? replyTimeoutMilliseconds : activationTimeoutMilliseconds);
        if (!address)
            return false;
        // libatspi prefers this over asking again, so it uses the bus just checked.
        qputenv("AT_SPI_BUS_ADDRESS", address->toUtf8());
        if (atspi_init() < 0)
            return false;
        atspi_set_timeout(replyTimeoutMilliseconds, replyTimeoutMilliseconds);
        // Set only after every step succeeded, so an early return above leaves the next call to
        // start over.
        m_connected = true;
    }
    return true;
}

std::optional<FocusedElement> AtspiAccessibility::focusedElement(qint32 processIdentifier) const
{
    return readFocus(processIdentifier).focused;
}

FocusReading AtspiAccessibility::readFocus(qint32 processIdentifier) const
{
    if (OwnWindows::isOwnProcess(processIdentifier))
        return {true, m_ownWindows.focusedElement(processIdentifier)};
    if (!connect())
        return {false, std::nullopt};
    const auto application = applicationOfProcess(processIdentifier);
    if (!application)
        return {false, std::nullopt};
    const auto focused = focusedDescendant(application.get());
    // The application was found, so this differs from the failures above: the reading was made and
    // simply holds no focused element.
    if (!focused)
        return {true, std::nullopt};
    return {true, FocusedElement{elementName(focused.get()), selectedRange(focused.get())}};
}

} // namespace vrell

namespace vrell {

AtspiAccessibility::~AtspiAccessibility()
{
    if (!m_editingConnection.isEmpty())
        QDBusConnection::disconnectFromBus(m_editingConnection);
}

std::optional<QDBusConnection> AtspiAccessibility::editingBus() const
{
    if (!connect())
        return std::nullopt;
    // Qt keeps a named connection open until it is disconnected by name, so the name is remembered
    // for reuse here and for the destructor. The address comes from the environment variable
    // connect() has set.
    if (m_editingConnection.isEmpty()) {
        m_editingConnection = QStringLiteral("vrell-a11y-editing-")
            + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QDBusConnection::connectToBus(qEnvironmentVariable("AT_SPI_BUS_ADDRESS"), m_editingConnection);
    }
    QDBusConnection bus(m_editingConnection);
    if (!bus.isConnected())
        return std::nullopt;
    return bus;
}

// Replaces only the part where the texts differ. With the caret at 10, `shown` "helo" and `wanted`
// "hello" share 3 code points: "lo" is inserted at 10, the stale "l" at 9 to 10 is deleted, and
// the caret ends at 11. Unavailable and notShown are returned while the field still holds its old
// text; failed means it may have been altered.
TextEditOutcome AtspiAccessibility::rewriteBeforeCaret(const AccessibleElement &element, const QString &shown,
                                                       const QString &wanted) const
{
    const auto bus = element.busName.isEmpty() ? std::nullopt : editingBus();
    if (!bus)
        return TextEditOutcome::unavailable;
    // The bus counts offsets in code points.
    const std::u32string shownPoints = shown.toStdU32String();
    const std::u32string wantedPoints = wanted.toStdU32String();
    const qint64 common =
        std::mismatch(shownPoints.begin(), shownPoints.end(), wantedPoints.begin(), wantedPoints.end()).first
        - shownPoints.begin();
    const qint64 staleLength = qint64(shownPoints.size()) - common;
    const QString insertion = QString::fromStdU32String(wantedPoints.substr(common));
    const qint64 insertionLength = qint64(wantedPoints.size()) - common;

    const AtspiEditableText field(*bus, element, replyTimeoutMilliseconds);
    const std::optional<qint64> caret = field.caretOffset();
    if (!caret)
        return TextEditOutcome::unavailable;
    // Fewer characters before the caret than `shown` has, such as a caret at 3 for 5 code points,
    // means that the text cannot be there.
    const qint64 start = *caret - qint64(shownPoints.size());
    if (start < 0)
        return TextEditOutcome::notShown;
    const std::optional<QString> before = field.text(start, *caret);
    if (!before)
        return TextEditOutcome::unavailable;
    if (!sameText(*before, shown))
        return TextEditOutcome::notShown;
    // Inserting comes before deleting so that a field refusing edits is noticed while its old text
    // is still whole.
    if (insertionLength > 0) {
        // Answered yes by some bridges whether or not the field took it:
        // what it holds tells.
        field.insert(*caret, insertion);
        const std::optional<QString> inserted = field.text(start, *caret + insertionLength);
        if (!inserted)
            return TextEditOutcome::failed;
        // Reading back just `shown` means the insertion changed nothing; other content means the
        // field is in a state we did not expect.
        if (!sameText(*inserted, shown + insertion))
            return sameText(*inserted, shown) ? TextEditOutcome::unavailable : TextEditOutcome::failed;
    }
    // The insertion went in after the old caret, so the stale tail still sits directly before it
    // and its offsets hold. If deleting fails once something was inserted, the field has already
    // changed.
    if (staleLength > 0 && !field.remove(*caret - staleLength, *caret))
        return insertionLength > 0 ? TextEditOutcome::failed : TextEditOutcome::unavailable;
    const qint64 end = *caret - staleLength + insertionLength;
    field.moveCaret(end);
    // Success is judged by the text read back, not by the replies to the edits or the caret move.
    const std::optional<QString> after = field.text(start, end);
    return after && sameText(*after, wanted) ? TextEditOutcome::done : TextEditOutcome::failed;
}

} // namespace vrell
