#pragma once

#include <QString>
#include <memory>

namespace vrell {

// Whether files have given SHA-256 digests, reading each version of a file
// (FileIdentity: inode, size, modification and change time) once: asking
// again about a version already hashed reads only its status, so a model
// checked before every load costs its bytes only when it changed. Symbolic
// links are never followed. Copies share what they learnt; safe to use from
// any thread.
class VerifiedFileDigests {
public:
    VerifiedFileDigests();

    // The regular file at `path` has the (hex) digest `sha256`. Reads the
    // whole file when this version of it was not hashed before, so call it
    // off the main thread; waits for a hash of the same version already
    // running rather than reading it twice. A file that changes while it is
    // read has no digest.
    bool matches(const QString &path, const QString &sha256) const;
    // This version of the file is known, without reading it, to have
    // another digest than `sha256`.
    bool isKnownToDiffer(const QString &path, const QString &sha256) const;
    // Learns that the version of the file now at `path` has `sha256`: for a
    // file whose bytes were checked as they were written.
    void remember(const QString &path, const QString &sha256) const;

private:
    struct Knowledge;

    std::shared_ptr<Knowledge> m_knowledge;
};

} // namespace vrell
