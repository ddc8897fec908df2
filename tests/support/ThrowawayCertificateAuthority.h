#pragma once

#include "LoopbackHttpServer.h"

#include <QSslCertificate>
#include <QStringList>
#include <QTemporaryDir>

namespace vrell::testing {

// A certificate authority that lives as long as one test: its key and the
// certificates it issues are made at run time with the openssl command, in
// a temporary folder removed with it. Throws std::runtime_error when openssl
// fails.
class ThrowawayCertificateAuthority {
public:
    ThrowawayCertificateAuthority();

    QSslCertificate certificate() const { return m_certificate; }

    // A server certificate for `hostNames` (DNS names or IP addresses, the
    // first also its common name), signed by this authority.
    LoopbackHttpServer::TlsIdentity issue(const QStringList &hostNames);

private:
    QString path(const QString &name) const { return m_folder.filePath(name); }
    void writeFile(const QString &name, const QByteArray &contents) const;
    QByteArray readFile(const QString &name) const;
    void openssl(const QStringList &arguments) const;

    QTemporaryDir m_folder;
    QSslCertificate m_certificate;
    int m_issued = 0;
};

} // namespace vrell::testing
