#pragma once

#include "ScopedEnvironment.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace vrell::testing {

// Gives each test a private state directory, defaults suite and configuration
// folder through the environment, and puts the environment back afterwards.
class StateDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString stateDirectory() const;
    QString defaultsSuite() const;
    QString configDirectory() const;
    QString temporaryPath(const QString &name) const;

private:
    QTemporaryDir m_root;
    QString m_defaultsSuite;
    std::optional<ScopedEnvironment> m_environment;
};

} // namespace vrell::testing
