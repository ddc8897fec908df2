#pragma once

#include <QByteArray>
#include <QString>

namespace vrell::testing {

// Leaves beside `path` what a save of ours killed before its rename leaves:
// the application's own writer (its folder opened below `ownRoot`) writes
// and syncs `bytes` in a child process that ends before the commit. Fails
// the test when the child does not end so.
void leaveKilledSave(const QString &path, const QString &ownRoot, const QByteArray &bytes);

} // namespace vrell::testing
