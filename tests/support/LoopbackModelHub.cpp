/*
 * Answers as a model hub on top of the loopback HTTP server: a served file adds an entry to its
 * repository's JSON listing and gets a route for its bytes. Downloads are counted afterwards from
 * the requests the server recorded.
 */
#include "LoopbackModelHub.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>

namespace vrell::testing {

void LoopbackModelHub::serve(const QString &repository, const QString &path, const QByteArray &bytes)
{
    const QString sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const QJsonObject entry{{"type", "file"},
                            {"path", path},
                            {"oid", "blob"},
                            {"size", bytes.size()},
                            {"lfs", QJsonObject{{"oid", sha256}, {"size", bytes.size()}, {"pointerSize", 134}}}};
    // A reference, created empty on first use, so entries add up across calls. The route holds a
    // copy, which is why the whole listing is routed again each time.
    QJsonArray &listing = m_listings[repository];
    listing.append(entry);
    m_server.route("GET", "/api/models/" + repository + "/tree/main", LoopbackHttpServer::Reply::json(listing));
    m_server.route("GET", "/" + repository + "/resolve/main/" + path, LoopbackHttpServer::Reply::bytes(bytes));
}

void LoopbackModelHub::serveDamaged(const QString &repository, const QString &path, const QByteArray &listed,
                                    const QByteArray &sent)
{
    // The listing keeps the size and hash of `listed`; the route below then replaces only the
    // bytes, so the download does not match what was announced when the two differ.
    serve(repository, path, listed);
    m_server.route("GET", "/" + repository + "/resolve/main/" + path, LoopbackHttpServer::Reply::bytes(sent));
}

void LoopbackModelHub::useAsEndpoint()
{
    m_environment.set("HF_ENDPOINT", m_server.baseUrl().toString().toUtf8());
    // While this is on, the hub's client library makes no requests, and the endpoint set above
    // would go unused.
    m_environment.unset("HF_HUB_OFFLINE");
}

int LoopbackModelHub::downloadsOf(const QString &repository, const QString &path) const
{
    int count = 0;
    for (const LoopbackHttpServer::Request &request : m_server.requests()) {
        // Compared without the query and percent-decoded. Requests are counted, not finished
        // transfers, so a retry counts again.
        if (request.path() == "/" + repository + "/resolve/main/" + path)
            ++count;
    }
    return count;
}

} // namespace vrell::testing
