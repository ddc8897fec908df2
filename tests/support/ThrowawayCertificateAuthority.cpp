/*
 * Drives the openssl command to make a self-signed authority on construction and, for each issue()
 * call, a key, a signing request and a certificate signed by that authority. The steps hand their
 * results on as files in one temporary folder, where ca.pem and ca-key.pem from the constructor
 * serve each later signing. A step that fails throws, so a caller gets either a complete identity
 * or an exception.
 */
#include "ThrowawayCertificateAuthority.h"
#include "WaitScale.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <stdexcept>

namespace vrell::testing {
namespace {

// Elliptic-curve keys: quick to make, accepted by every TLS stack.
const QStringList newKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
constexpr const char *validDays = "2";

QByteArray subjectAltName(const QStringList &hostNames)
{
    QStringList entries;
    for (const QString &name : hostNames)
        entries.append((QHostAddress(name).isNull() ? QLatin1String("DNS:") : QLatin1String("IP:")) + name);
    return entries.join(QLatin1String(", ")).toUtf8();
}

} // namespace

ThrowawayCertificateAuthority::ThrowawayCertificateAuthority()
{
    if (!m_folder.isValid())
        throw std::runtime_error("no temporary folder for the certificate authority");
    // Our own configuration, so the machine's openssl.cnf adds nothing.
    writeFile("ca.cnf",
              "[req]\n"
              "prompt = no\n"
              "distinguished_name = subject\n"
              "x509_extensions = authority\n"
              "[subject]\n"
              "CN = Vrell throwaway test authority\n"
              "[authority]\n"
              "basicConstraints = critical, CA:TRUE\n"
              "keyUsage = critical, keyCertSign, cRLSign\n"
              "subjectKeyIdentifier = hash\n");
    // With -x509, req writes a self-signed certificate instead of a request. The -nodes in newKey
    // leaves the key unencrypted, so no step stops to ask for a passphrase.
    openssl(QStringList{"req", "-x509", "-config", path("ca.cnf")} + newKey
            + QStringList{"-keyout", path("ca-key.pem"), "-out", path("ca.pem"), "-days", validDays});
    m_certificate = QSslCertificate(readFile("ca.pem"), QSsl::Pem);
    if (m_certificate.isNull())
        throw std::runtime_error("openssl made an unreadable authority certificate");
}

LoopbackHttpServer::TlsIdentity ThrowawayCertificateAuthority::issue(const QStringList &hostNames)
{
    // The counter gives each certificate its own set of files, server-1, server-2 and so on, so
    // issuing another leaves the earlier ones in place.
    const QString name = QStringLiteral("server-%1").arg(++m_issued);
    // One file serves both steps below: the request takes its name from [subject], and the signing
    // takes its extensions from [server].
    writeFile(name + ".cnf",
              "[req]\n"
              "prompt = no\n"
              "distinguished_name = subject\n"
              "[subject]\n"
              "CN = "
                  + hostNames.value(0).toUtf8()
                  + "\n"
                    "[server]\n"
                    "basicConstraints = critical, CA:FALSE\n"
                    "keyUsage = critical, digitalSignature\n"
                    "extendedKeyUsage = serverAuth\n"
                    "authorityKeyIdentifier = keyid\n"
                    "subjectAltName = "
                  + subjectAltName(hostNames) + "\n");
    openssl(QStringList{"req", "-new", "-config", path(name + ".cnf")} + newKey
            + QStringList{"-keyout", path(name + "-key.pem"), "-out", path(name + ".csr")});
    // Every authority made here has the same subject name, so counted serials would repeat the
    // same issuer and serial pair across authorities. The shift keeps the random number below
    // 2^63, so it fits in eight bytes as a positive integer.
    const QString serial = QStringLiteral("0x%1").arg(QRandomGenerator::global()->generate64() >> 1, 0, 16);
    openssl({"x509", "-req", "-in", path(name + ".csr"), "-CA", path("ca.pem"), "-CAkey", path("ca-key.pem"),
             "-set_serial", serial, "-days", validDays, "-extfile", path(name + ".cnf"), "-extensions", "server",
             "-out", path(name + ".pem")});

    // The server's own certificate comes first and its issuer after it, the order TLS sends them
    // in.
    LoopbackHttpServer::TlsIdentity identity{
        {QSslCertificate(readFile(name + ".pem"), QSsl::Pem), m_certificate},
        QSslKey(readFile(name + "-key.pem"), QSsl::Ec, QSsl::Pem),
    };
    // The Qt constructors report unparsable PEM data by a null object, not by an error.
    if (identity.certificateChain.first().isNull() || identity.privateKey.isNull())
        throw std::runtime_error("openssl made an unreadable server certificate or key");
    return identity;
}

void ThrowawayCertificateAuthority::writeFile(const QString &name, const QByteArray &contents) const
{
    QFile file(path(name));
    // A short write counts as a failure too. The file is closed on return, so its contents are
    // flushed before openssl reads it.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        throw std::runtime_error("could not write " + name.toStdString());
}

QByteArray ThrowawayCertificateAuthority::readFile(const QString &name) const
{
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("could not read " + name.toStdString());
    return file.readAll();
}

void ThrowawayCertificateAuthority::openssl(const QStringList &arguments) const
{
    QProcess process;
    // openssl reports its errors on standard error; merging the channels brings them into the
    // exception's text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // The wait also fails when openssl cannot be started or runs out of time. The exit code means
    // something only after a normal exit, so that is checked first.
    if (!process.waitForFinished(scaledMilliseconds(30000)) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        throw std::runtime_error("openssl " + arguments.value(0).toStdString()
                                 + " failed: " + process.readAll().toStdString());
}

} // namespace vrell::testing
