// The data-control clipboard on a real Wayland compositor (a headless KWin
// session): the process answers other applications' pastes itself, so one
// that stops reading early must cost only its own transfer, and tells whose
// text each paste was handed.
#include "Platform/Linux/DataControlPasteboard.h"
#include "Platform/Linux/WaylandConnection.h"
#include "Platform/Linux/WindowActivations.h"
#include "WaitForEvent.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

namespace vrell {
namespace {

using testing::waitForEvent;

// What another application reads of the clipboard through `command`. It
// writes to a file: this process, which answers for the clipboard, is not
// reading a pipe while it writes the clipboard's bytes.
QByteArray readBy(const QString &command)
{
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("pasted"));
    QProcess reader;
    reader.setStandardOutputFile(output);
    reader.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    if (!waitForEvent([&] { return reader.state() == QProcess::NotRunning; }))
        return {};
    QFile pasted(output);
    return pasted.open(QIODevice::ReadOnly) ? pasted.readAll() : QByteArray();
}

// Another application that keeps the clipboard's offer as it was when it
// last looked and asks for its text later, as a paste asked for just as the
// clipboard changes does.
class LatePaste {
public:
    LatePaste()
    {
        m_registry = wl_display_get_registry(m_connection.display());
        wl_registry_add_listener(m_registry, &registryListener, this);
        m_connection.roundtrip();
        if (m_seat && m_manager) {
            m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, m_seat);
            zwlr_data_control_device_v1_add_listener(m_device, &deviceListener, this);
        }
    }
    ~LatePaste()
    {
        if (m_readEnd >= 0)
            ::close(m_readEnd);
        for (zwlr_data_control_offer_v1 *offer : m_offers)
            zwlr_data_control_offer_v1_destroy(offer);
        if (m_device)
            zwlr_data_control_device_v1_destroy(m_device);
        if (m_manager)
            zwlr_data_control_manager_v1_destroy(m_manager);
        if (m_seat)
            wl_seat_destroy(m_seat);
        wl_registry_destroy(m_registry);
    }

    // Looks at the clipboard once: its offer now is the one asked for later.
    bool look()
    {
        m_connection.roundtrip();
        return m_looked != nullptr;
    }
    // Asks for the text of the offer looked at, whatever the clipboard holds now.
    void ask()
    {
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        zwlr_data_control_offer_v1_receive(m_looked, "text/plain;charset=utf-8", ends[1]);
        m_connection.flush();
        ::close(ends[1]);
        m_readEnd = ends[0];
    }
    // Whether the first bytes, or the end, have arrived.
    bool answered() const
    {
        pollfd readable{m_readEnd, POLLIN, 0};
        return poll(&readable, 1, 0) > 0;
    }
    // Reads what there is, without waiting; true once the answer has ended.
    bool readOn()
    {
        if (!answered())
            return false;
        char buffer[65536];
        const ssize_t n = ::read(m_readEnd, buffer, sizeof buffer);
        if (n > 0)
            m_received.append(buffer, n);
        return n == 0;
    }
    const QByteArray &received() const { return m_received; }

private:
    static const wl_registry_listener registryListener;
    static const zwlr_data_control_device_v1_listener deviceListener;

    WaylandConnection m_connection;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    zwlr_data_control_manager_v1 *m_manager = nullptr;
    zwlr_data_control_device_v1 *m_device = nullptr;
    QList<zwlr_data_control_offer_v1 *> m_offers;
    zwlr_data_control_offer_v1 *m_looked = nullptr;
    int m_readEnd = -1;
    QByteArray m_received;
};

const wl_registry_listener LatePaste::registryListener = {
    [](void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
        auto *self = static_cast<LatePaste *>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->m_seat)
            self->m_seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && !self->m_manager)
            self->m_manager = static_cast<zwlr_data_control_manager_v1 *>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    },
    [](void *, wl_registry *, uint32_t) {},
};

const zwlr_data_control_device_v1_listener LatePaste::deviceListener = {
    [](void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
        static_cast<LatePaste *>(data)->m_offers.append(offer);
    },
    [](void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
        static_cast<LatePaste *>(data)->m_looked = offer;
    },
    [](void *, zwlr_data_control_device_v1 *) {},
    [](void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *) {},
};

TEST(DataControlPasteboard, AReaderThatStopsEarlyEndsOnlyItsTransfer)
{
    DataControlPasteboard pasteboard;
    ASSERT_TRUE(pasteboard.isAvailable());
    // Far more than a pipe holds, so the writer meets the closed end.
    const QString large(4 * 1024 * 1024, u'x');
    ASSERT_TRUE(pasteboard.setPlainText(large));
    EXPECT_EQ(readBy(QStringLiteral("wl-paste --no-newline | head -c 1")), QByteArray("x"));
    EXPECT_EQ(readBy(QStringLiteral("wl-paste --no-newline")).size(), large.size());
}

// Each paste of the clipboard is told with the change count of the text it
// was handed; a paste of the primary selection is not a paste of the clipboard.
TEST(DataControlPasteboard, EachPasteIsToldWithTheChangeCountOfTheTextItWasHanded)
{
    DataControlPasteboard pasteboard;
    ASSERT_TRUE(pasteboard.isAvailable());
    QObject context;
    QList<qint64> handed;
    pasteboard.observeTransfers(&context, [&](qint64 changeCount) { handed.append(changeCount); });
    ASSERT_TRUE(pasteboard.setPlainText(QStringLiteral("first")));
    const qint64 first = pasteboard.changeCount();
    pasteboard.setPrimarySelection(QStringLiteral("selected"));
    EXPECT_EQ(readBy(QStringLiteral("wl-paste --primary --no-newline")), QByteArray("selected"));
    EXPECT_EQ(readBy(QStringLiteral("wl-paste --no-newline")), QByteArray("first"));
    ASSERT_TRUE(waitForEvent([&] { return !handed.isEmpty(); }));
    ASSERT_TRUE(pasteboard.setPlainText(QStringLiteral("second")));
    EXPECT_GT(pasteboard.changeCount(), first);
    EXPECT_EQ(readBy(QStringLiteral("wl-paste --no-newline")), QByteArray("second"));
    ASSERT_TRUE(waitForEvent([&] { return handed.size() >= 2; }));
    EXPECT_EQ(handed, (QList<qint64>{first, pasteboard.changeCount()}));
}

// A paste for the window active is handed over until the compositor has made
// another window active since the main thread last heard; asked for after
// that, it is handed nothing and told to nobody, on the clipboard and on the
// primary selection. Other text on the clipboard is handed to every paste.
TEST(DataControlPasteboard, APasteForTheWindowActiveIsHandedNothingOnceAnotherWasMadeActive)
{
    WindowActivations activations;
    DataControlPasteboard pasteboard;
    ASSERT_TRUE(pasteboard.isAvailable());
    pasteboard.followWindowActivations(activations);
    QObject context;
    QList<qint64> handed;
    pasteboard.observeTransfers(&context, [&](qint64 changeCount) { handed.append(changeCount); });
    const auto pasted = [] { return readBy(QStringLiteral("wl-paste --no-newline")); };

    ASSERT_TRUE(pasteboard.setPlainTextForActiveWindow(QStringLiteral("dictated")));
    const qint64 dictated = pasteboard.changeCount();
    EXPECT_EQ(pasted(), QByteArray("dictated"));
    ASSERT_TRUE(waitForEvent([&] { return !handed.isEmpty(); }));
    activations.countArrival();
    EXPECT_EQ(pasted(), QByteArray());
    // Heard of, the switch is where the next paste is meant for.
    activations.countHeard();
    ASSERT_TRUE(pasteboard.setPlainTextForActiveWindow(QStringLiteral("again")));
    const qint64 again = pasteboard.changeCount();
    EXPECT_EQ(pasted(), QByteArray("again"));
    ASSERT_TRUE(waitForEvent([&] { return handed.size() >= 2; }));

    ASSERT_TRUE(pasteboard.setPlainText(QStringLiteral("copied")));
    activations.countArrival();
    EXPECT_EQ(pasted(), QByteArray("copied"));
    ASSERT_TRUE(waitForEvent([&] { return handed.size() >= 3; }));
    EXPECT_EQ(handed, (QList<qint64>{dictated, again, pasteboard.changeCount()}));

    // A terminal's paste of the primary selection alike.
    activations.countHeard();
    pasteboard.setPrimarySelectionForActiveWindow(QStringLiteral("selected"));
    EXPECT_EQ(readBy(QStringLiteral("wl-paste --primary --no-newline")), QByteArray("selected"));
    activations.countArrival();
    EXPECT_EQ(readBy(QStringLiteral("wl-paste --primary --no-newline")), QByteArray());
}

// A paste the compositor passes on to text the clipboard has just let go
// of, still being answered as the process lets go of that text, ends and
// leaves the process answering the clipboard it holds now.
TEST(DataControlPasteboard, APasteAskedForAsTheClipboardChangesEndsAndLeavesItAnswering)
{
    DataControlPasteboard pasteboard;
    ASSERT_TRUE(pasteboard.isAvailable());
    // Far more than a pipe holds, so the answer is still being written.
    const QString large(4 * 1024 * 1024, u'x');
    ASSERT_TRUE(pasteboard.setPlainText(large));
    LatePaste paste;
    ASSERT_TRUE(paste.look());
    ASSERT_TRUE(pasteboard.setPlainText(QStringLiteral("next")));
    paste.ask();
    // The main thread lets go of the old text while the answer may be under way.
    ASSERT_TRUE(waitForEvent([&] { return paste.answered(); }));
    ASSERT_TRUE(waitForEvent([&] { return paste.readOn(); }));
    EXPECT_TRUE(paste.received().isEmpty() || paste.received() == large.toUtf8()) << paste.received().size();
    EXPECT_EQ(readBy(QStringLiteral("wl-paste --no-newline")), QByteArray("next"));
}

} // namespace
} // namespace vrell
