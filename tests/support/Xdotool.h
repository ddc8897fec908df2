#pragma once

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace vrell::testing {

// Sends real input to the test's X display, as another program would.
inline void xdotool(const QStringList &arguments)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0) << arguments.join(' ').toStdString();
}

} // namespace vrell::testing
