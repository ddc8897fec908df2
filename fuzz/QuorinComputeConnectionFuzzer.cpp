#include "FuzzInput.h"
#include "Integrations/QuorinComputeConnection.h"
#include "Integrations/QuorinSpeech.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace vrell;

namespace {

// Where the input's connection file names its discovery file.
const QByteArray discoveryPlaceholder = "@discovery";

void writePrivateFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    fuzz::require(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
                      && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner),
                  "the fuzz input can be written as private files");
}

QByteArray jsonBytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// A connection file the user exported from the compute application and the
// discovery file it names, as the input's two parts before and after its
// first NUL byte ("@discovery" in the first stands for the second's path):
// a connection read writes back as files that read the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype split = input.indexOf('\0');
    if (split < 0)
        return 0;
    const QTemporaryDir folder;
    fuzz::require(folder.isValid(), "a temporary folder");
    const QString connectionPath = folder.filePath(QStringLiteral("connection.json"));
    const QString discoveryPath = folder.filePath(QStringLiteral("discovery.json"));
    writePrivateFile(connectionPath,
                     input.first(split).replace(discoveryPlaceholder, QFile::encodeName(discoveryPath)));
    writePrivateFile(discoveryPath, input.sliced(split + 1));
    QuorinComputeConnection connection;
    try {
        connection = QuorinComputeConnection::read(connectionPath);
    } catch (const QuorinComputeConnectionError &) {
        return 0;
    }
    writePrivateFile(connectionPath,
                     jsonBytes({{QStringLiteral("version"), 1},
                                {QStringLiteral("clientId"), connection.clientId},
                                {QStringLiteral("token"), connection.token},
                                {QStringLiteral("discoveryPath"), discoveryPath}}));
    writePrivateFile(
        discoveryPath,
        jsonBytes({{QStringLiteral("version"), 1}, {QStringLiteral("url"), connection.baseURL.toString()}}));
    const QuorinComputeConnection again = QuorinComputeConnection::read(connectionPath);
    fuzz::require(again.clientId == connection.clientId && again.token == connection.token
                      && again.baseURL == connection.baseURL && again.identity() == connection.identity(),
                  "a connection reads back as written");
    return 0;
}
