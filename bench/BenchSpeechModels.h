#pragma once

#include "KeptModelFile.h"
#include "TinyModels.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace vrell::bench {

inline QString sha256Of(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

// Records the digest of the model at `path`, as a download does: an engine
// opens only a kept model whose bytes have their recorded digest.
inline void recordModelDigest(const QString &path)
{
    KeptModelFile(path, {}).record(sha256Of(path));
}

// A generated model where an engine keeps it, with its digest recorded. A
// model an earlier run generated stays when `usable` says it still fits (it
// gets its record if an older run wrote none); otherwise `make` writes it.
inline void keepGeneratedModel(const QString &path, bool usable, const std::function<QByteArray()> &make)
{
    if (!usable) {
        std::printf("generating %s\n", qPrintable(path));
        std::fflush(stdout);
        testing::TinyModels::place(path, make());
        return;
    }
    if (!QFileInfo::exists(KeptModelFile(path, {}).recordPath()))
        recordModelDigest(path);
}

// The model file `source` (a real model, say) kept at `path`: hard-linked
// when the file system allows it, copied otherwise (an engine opens no
// symbolic link), with its digest recorded.
inline bool keepModelFile(const QString &source, const QString &path)
{
    QFile::remove(path);
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(path).constData()) != 0
        && !QFile::copy(source, path))
        return false;
    recordModelDigest(path);
    return true;
}

} // namespace vrell::bench
