#pragma once

#include <chrono>

namespace vrell {

// Holds flock() on an open folder while it lives, so that what this process
// and others read, merge and write in that folder takes turns. The lock
// belongs to the open folder, not to its path: a folder swapped for a link
// meanwhile does not move it. A holder that does not let go within
// `patience` (a process stopped in the middle of its work) is waited for no
// longer, and isHeld() says so.
class FolderLock {
public:
    FolderLock(int folder, std::chrono::milliseconds patience);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    bool isHeld() const { return m_held; }

private:
    int m_folder;
    bool m_held = false;
};

} // namespace vrell
