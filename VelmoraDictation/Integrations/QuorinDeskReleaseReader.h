#pragma once

#include "CancellationToken.h"

#include <QByteArray>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace vrell {

// Fetches one small JSON document of quorinDesk's publisher over HTTPS:
// certificate errors are never ignored, redirects never followed, nothing
// cached or compressed, at most 32,768 bytes, 10 s at most.
namespace QuorinDeskReleaseReader {

// Throws QuorinDeskReleaseError (untrusted for a URL that is not plain
// https, unavailable for any answer but a 200 JSON reply, tooLarge), and
// HttpError or CancelledError as they come.
QCoro::Task<QByteArray> fetch(QUrl url, CancellationToken token = {});

} // namespace QuorinDeskReleaseReader
} // namespace vrell
