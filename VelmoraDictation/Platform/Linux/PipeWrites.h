#pragma once

#include <QByteArray>

namespace vrell {

// Writes all of `bytes` to the pipe `fd`, waiting for a slow reader. A
// reader that stops early must not end the process: the broken pipe is a
// failed write, and its signal is taken before the calling thread goes on.
// True when every byte was written.
bool writeWholly(int fd, const QByteArray &bytes);

} // namespace vrell
