#pragma once

#include <QByteArray>
#include <QString>

namespace vrell {

// The bytes of one regular file, read in a bounded loop from a descriptor
// that was opened without blocking and checked after opening, so that a FIFO
// or a device put in the file's place is refused instead of read, and a file
// growing meanwhile is noticed.
struct RegularFileRead {
    enum class Outcome {
        read,
        // Not a regular file, or larger than the limit when opened.
        refused,
        // More than the limit came in while reading.
        grew,
        // The file system refused to open, describe or read it; see `error`.
        failed,
    };

    Outcome outcome = Outcome::failed;
    QByteArray bytes;
    QString error;

    // Reads at most `limit` + 1 bytes, `chunk` bytes at a time; blocking
    // only as long as the file system takes to answer a read.
    static RegularFileRead from(const QString &path, qint64 limit, qint64 chunk);
};

} // namespace vrell
