#include "Authentication/AuthAPIClient.h"
#include "Authentication/AuthBrowserAttempt.h"
#include "Authentication/AuthUser.h"
#include "FuzzInput.h"

#include <QJsonDocument>

using namespace vrell;

// A reply of the account service: the first byte picks the status, the rest
// is the body read as each reply the client expects.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int status = 400 + data[0] % 200;
    const QByteArray body = fuzz::bytes(data + 1, size - 1);
    AuthAPIClient::failure(status, body, data[0] & 1);

    HttpResponse reply;
    reply.status = 200;
    reply.headers.append({QByteArray("set-auth-token"), body});
    AuthAPIClient::rotatedToken(reply);

    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject object = document.object();
    AuthBrowserAttempt::fromJson(object);
    AuthUser::fromJson(object);
    AuthUser::fromJson(object.value(QStringLiteral("user")));
    for (const QJsonValue &value : object)
        parseInternetDateTime(value.toString());
    return 0;
}
