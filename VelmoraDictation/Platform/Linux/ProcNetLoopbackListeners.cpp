#include "ProcNetLoopbackListeners.h"

#include <QFile>
#include <QList>
#include <arpa/inet.h>
#include <unistd.h>

namespace vrell {

namespace {

constexpr QByteArrayView listenState = "0A";

// The table prints each 32-bit word of an address as the hexadecimal value of
// its bytes in memory, so the word reads back in network order.
std::optional<quint32> addressWord(QByteArrayView hex)
{
    bool ok = false;
    const quint32 memoryValue = hex.toByteArray().toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return ntohl(memoryValue);
}

// Whether a socket bound to this address takes connections to 127.0.0.1:
// 127.0.0.1 and 0.0.0.0 itself, or in IPv6 the unspecified address (dual
// stack) and the mapped ::ffff:127.0.0.1.
bool acceptsLoopback(QByteArrayView address)
{
    if (address.size() == 8) {
        const auto word = addressWord(address);
        return word && (*word == INADDR_LOOPBACK || *word == INADDR_ANY);
    }
    if (address.size() != 32)
        return false;
    quint32 words[4];
    for (int index = 0; index < 4; ++index) {
        const auto word = addressWord(address.sliced(index * 8, 8));
        if (!word)
            return false;
        words[index] = *word;
    }
    if (words[0] != 0 || words[1] != 0)
        return false;
    const bool unspecified = words[2] == 0 && words[3] == 0;
    const bool mappedLoopback = words[2] == 0xffff && words[3] == INADDR_LOOPBACK;
    return unspecified || mappedLoopback;
}

} // namespace

ProcNetLoopbackListeners::ProcNetLoopbackListeners(QString tablesFolder)
    : m_tablesFolder(std::move(tablesFolder))
{
}

bool ProcNetLoopbackListeners::ownedByCurrentUser(quint16 port) const
{
    const uid_t self = ::getuid();
    bool found = false;
    for (const char *table : {"tcp", "tcp6"}) {
        QFile file(m_tablesFolder + QLatin1Char('/') + QLatin1String(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The first row names the columns.
        file.readLine();
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 8 || fields[3] != listenState)
                continue;
            const QList<QByteArray> local = fields[1].split(':');
            bool portOk = false;
            if (local.size() != 2 || local[1].toUShort(&portOk, 16) != port || !portOk || !acceptsLoopback(local[0]))
                continue;
            bool uidOk = false;
            const uint owner = fields[7].toUInt(&uidOk);
            if (!uidOk || owner != self)
                return false;
            found = true;
        }
    }
    return found;
}

} // namespace vrell
