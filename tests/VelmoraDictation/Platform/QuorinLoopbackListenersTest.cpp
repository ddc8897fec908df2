#include "Platform/Linux/ProcNetLoopbackListeners.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vrell {
namespace {

// Socket tables in the kernel's layout, written by the test: which rows make
// a port count as this user's.
class QuorinLoopbackListenersTest : public ::testing::Test {
protected:
    void table(const char *name, const QList<QByteArray> &rows) const
    {
        // WriteOnly truncates, so a case's rows replace those of the case before; an empty list
        // leaves just the heading. The file is closed as this returns, so its rows are on disk
        // before owned() reads them.
        QFile file(m_folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n");
        for (const QByteArray &row : rows)
            file.write(row + '\n');
    }

    static QByteArray row(const QByteArray &local, const QByteArray &state, uint uid)
    {
        // Only the address, the state and the uid vary; the fixed columns keep those three at the
        // positions the kernel gives them.
        return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000  "
            + QByteArray::number(uid) + "        0 12345 1 0000000000000000 100 0 0 10 0";
    }

    bool owned(quint16 port) const { return ProcNetLoopbackListeners(m_folder.path()).ownedByCurrentUser(port); }

    QTemporaryDir m_folder;
    const uint self = ::getuid();
    const uint stranger = ::getuid() + 1;
};

TEST_F(QuorinLoopbackListenersTest, EveryListenerReachableOnLoopbackMustBeOurs)
{
    // Port 8765 is 0x223D; 127.0.0.1 and 0.0.0.0 in the kernel's byte order.
    const QByteArray loopback = "0100007F:223D";
    const QByteArray any = "00000000:223D";
    const QByteArray otherAddress = "0200007F:223D";
    const QByteArray v6Any = "00000000000000000000000000000000:223D";
    const QByteArray v6Mapped = "0000000000000000FFFF00000100007F:223D";
    struct Case {
        const char *name;
        QList<QByteArray> tcp;
        QList<QByteArray> tcp6;
        bool expected;
    };
    // State 0A is a listening socket and 01 an established connection.
    const Case cases[] = {
        {"ours on 127.0.0.1", {row(loopback, "0A", self)}, {}, true},
        {"ours on every address", {row(any, "0A", self)}, {}, true},
        {"nobody listens", {}, {}, false},
        {"only a connection, not a listener", {row(loopback, "01", self)}, {}, false},
        {"another user's", {row(loopback, "0A", stranger)}, {}, false},
        {"another user's on every address", {row(loopback, "0A", self), row(any, "0A", stranger)}, {}, false},
        {"another user's on 127.0.0.2 does not matter",
         {row(loopback, "0A", self), row(otherAddress, "0A", stranger)},
         {},
         true},
        {"another user's dual-stack socket", {row(loopback, "0A", self)}, {row(v6Any, "0A", stranger)}, false},
        {"another user's mapped loopback", {}, {row(v6Mapped, "0A", stranger)}, false},
        {"ours dual-stack", {}, {row(v6Any, "0A", self)}, true},
    };
    for (const Case &testCase : cases) {
        table("tcp", testCase.tcp);
        table("tcp6", testCase.tcp6);
        EXPECT_EQ(owned(8765), testCase.expected) << testCase.name;
        // No case has a row for port 8766, so a yes here would mean the port was ignored.
        EXPECT_FALSE(owned(8766)) << testCase.name;
    }
}

} // namespace
} // namespace vrell
